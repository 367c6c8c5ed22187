#include "controller/power_levels.h"

#include <QLineEdit>
#include <optional>

#include "model.h"
#include "ui_powerlevels.h"
#include "widgets/mainwindow.h"
#include "widgets/powerlevels.h"

namespace controller {

namespace {

// The loss of a cable: the negative of its S21, or no value without a correction.
std::optional<double> cable_loss_dB(const TouchstoneFile* correction, double frequency_Hz) {
    if (!correction) return std::nullopt;
    return -1.0 * correction->s21_dB(frequency_Hz);
}

void mark_when_missing(QLineEdit* field, std::optional<double> value) {
    if (!value || *value == 0.0)
        field->setStyleSheet(QString::fromLatin1(PowerLevels::LIGHT_RED_BACKGROUND));
}

}  // namespace

void PowerLevels::update_subview_from_model() {
    widgets::PowerLevels* panel = view_->power_levels();
    auto& ui = *panel->ui;
    panel->set_lo_in_dBm(std::nullopt);
    panel->set_lo_dBm(std::nullopt);
    panel->set_lo_in_cable_loss_dB(std::nullopt);
    panel->set_if_in_dBm(std::nullopt);
    panel->set_if_dBm(std::nullopt);
    panel->set_if_in_cable_loss_dB(std::nullopt);
    panel->set_output_dBm(std::nullopt);
    panel->set_xmu_gain_dB(std::nullopt);
    panel->set_output_cable_loss_dB(std::nullopt);
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(ui.loInCableLoss), static_cast<QLineEdit*>(ui.ifInCableLoss),
          static_cast<QLineEdit*>(ui.xmuGain), static_cast<QLineEdit*>(ui.outputCableLoss)})
        field->setStyleSheet(QString());
    if (!view_->is_connected()) return;

    const double lo_frequency = model_->lo_frequency_Hz();
    const auto lo_loss = cable_loss_dB(model_->lo_in_corrections(), lo_frequency);
    const double lo_level = model_->lo_generator_power_dBm();
    const double lo_in = lo_level - lo_loss.value_or(0.0);

    const double if_frequency = model_->if_frequency_Hz();
    const auto if_loss = cable_loss_dB(model_->if_in_corrections(), if_frequency);
    const double if_level = model_->if_generator_power_dBm();
    const double if_in = if_level - if_loss.value_or(0.0);

    const double output_frequency = model_->output_frequency_Hz();
    const std::string band = model_->xmu_band();
    const std::string gain_state = model_->xmu_gain_state();
    const double ambient = model_->ambient_temp_C();
    std::optional<double> gain;
    if (const auto* corrections = model_->xmu_corrections())
        gain = corrections->s21_dB(output_frequency, band, gain_state, ambient);
    const auto output_loss = cable_loss_dB(model_->xmu_out_corrections(), output_frequency);
    const double output = if_in + gain.value_or(0.0) - output_loss.value_or(0.0);

    panel->set_lo_in_dBm(lo_in);
    panel->set_lo_dBm(lo_level);
    panel->set_lo_in_cable_loss_dB(lo_loss);
    panel->set_if_in_dBm(if_in);
    panel->set_if_dBm(if_level);
    panel->set_if_in_cable_loss_dB(if_loss);
    panel->set_output_dBm(output);
    panel->set_xmu_gain_dB(gain);
    panel->set_output_cable_loss_dB(output_loss);

    mark_when_missing(ui.loInCableLoss, lo_loss);
    mark_when_missing(ui.ifInCableLoss, if_loss);
    mark_when_missing(ui.xmuGain, gain);
    mark_when_missing(ui.outputCableLoss, output_loss);
}

}  // namespace controller
