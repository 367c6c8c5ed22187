/*
 * Maps each term of the level equations to one read-only field of the generated form, passing
 * optional values straight through. The getters read back what the setters wrote; the widget
 * computes nothing itself, so callers fill every term, results such as the output level included.
 */
#include "widgets/powerlevels.h"

#include "ui_powerlevels.h"

namespace widgets {

PowerLevels::PowerLevels(QWidget* parent)
    : QGroupBox(parent), ui(std::make_unique<Ui::PowerLevels>()) {
    ui->setupUi(this);
}

PowerLevels::~PowerLevels() = default;

std::optional<double> PowerLevels::lo_in_dBm() const {
    return ui->loInPower->value();
}
void PowerLevels::set_lo_in_dBm(std::optional<double> value) {
    ui->loInPower->set_value(value);
}
std::optional<double> PowerLevels::lo_dBm() const {
    return ui->loPower->value();
}
void PowerLevels::set_lo_dBm(std::optional<double> value) {
    ui->loPower->set_value(value);
}
std::optional<double> PowerLevels::lo_in_cable_loss_dB() const {
    return ui->loInCableLoss->value();
}
void PowerLevels::set_lo_in_cable_loss_dB(std::optional<double> value) {
    ui->loInCableLoss->set_value(value);
}
std::optional<double> PowerLevels::if_dBm() const {
    return ui->ifPower->value();
}
void PowerLevels::set_if_dBm(std::optional<double> value) {
    ui->ifPower->set_value(value);
}
std::optional<double> PowerLevels::if_in_cable_loss_dB() const {
    return ui->ifInCableLoss->value();
}
void PowerLevels::set_if_in_cable_loss_dB(std::optional<double> value) {
    ui->ifInCableLoss->set_value(value);
}
std::optional<double> PowerLevels::output_dBm() const {
    return ui->outputPower->value();
}
void PowerLevels::set_output_dBm(std::optional<double> value) {
    ui->outputPower->set_value(value);
}
std::optional<double> PowerLevels::xmu_gain_dB() const {
    return ui->xmuGain->value();
}
void PowerLevels::set_xmu_gain_dB(std::optional<double> value) {
    ui->xmuGain->set_value(value);
}
std::optional<double> PowerLevels::output_cable_loss_dB() const {
    return ui->outputCableLoss->value();
}
void PowerLevels::set_output_cable_loss_dB(std::optional<double> value) {
    ui->outputCableLoss->set_value(value);
}
std::optional<double> PowerLevels::if_in_dBm() const {
    return ui->ifInPower->value();
}
void PowerLevels::set_if_in_dBm(std::optional<double> value) {
    ui->ifInPower->set_value(value);
    // Setting both copies in one setter keeps them equal; writing ifInPowerOutputCalculation on
    // its own would let them disagree.
    ui->ifInPowerOutputCalculation->set_value(value);
}

}  // namespace widgets
