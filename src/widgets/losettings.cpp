/*
 * Builds the LO generator panel from its form and re-emits the Apply click as apply_clicked.
 * Values pass straight to the form's widgets, and RF On goes through the read-state helpers. The
 * stored mode and the RF On box decide which of the four inputs are enabled, and
 * update_inputs_enabled evaluates that again on set_mode and, through the constructor's
 * self-connection, on each change of RF On.
 */
#include "widgets/losettings.h"

#include "ui_losettings.h"
#include "widgets/generator_panel.h"
#include "widgets/read_state.h"

namespace widgets {

LoSettings::LoSettings(QWidget* parent)
    : QGroupBox(parent), ui(std::make_unique<Ui::LoSettings>()) {
    ui->setupUi(this);
    // LOCKED before the first evaluation, so all four inputs start disabled.
    mode_ = Mode::LOCKED;
    // Unticked so the first evaluation sees RF On unchecked whatever the form holds.
    ui->on->setChecked(false);
    update_inputs_enabled();
    follow_operator_clicks(ui->on);
    // Every change counts, unknown to ticked too (no toggle: both count as checked for Qt).
    QObject::connect(ui->on, &QCheckBox::stateChanged, this, [this] { emit on_toggled(on()); });
    // Each change of RF On, from the operator or a setter, evaluates the enabling rule again.
    QObject::connect(this, &LoSettings::on_toggled, this, &LoSettings::update_inputs_enabled);
    QObject::connect(ui->apply, &QPushButton::clicked, this, &LoSettings::apply_clicked);
    apply_on_return({ui->frequency, ui->power}, ui->apply);
}

LoSettings::~LoSettings() = default;

bool LoSettings::on() const {
    return is_ticked(ui->on);
}
void LoSettings::set_on(std::optional<bool> on) {
    set_read_state(ui->on, on);
}
std::optional<double> LoSettings::frequency_Hz() const {
    return ui->frequency->value();
}
void LoSettings::set_frequency_Hz(std::optional<double> frequency_Hz) {
    ui->frequency->set_value(frequency_Hz);
}
std::optional<double> LoSettings::power_dBm() const {
    return ui->power->value();
}
void LoSettings::set_power_dBm(std::optional<double> power_dBm) {
    ui->power->set_value(power_dBm);
}

void LoSettings::set_mode(Mode mode) {
    mode_ = mode;
    update_inputs_enabled();
}

bool LoSettings::has_acceptable_frequency() const {
    return ui->frequency->hasAcceptableInput();
}
bool LoSettings::has_acceptable_power() const {
    return ui->power->hasAcceptableInput();
}
void LoSettings::focus_frequency() {
    ui->frequency->setFocus();
}
void LoSettings::focus_power() {
    ui->power->setFocus();
}
void LoSettings::select_frequency() {
    ui->frequency->selectAll();
}
void LoSettings::select_power() {
    ui->power->selectAll();
}

void LoSettings::update_inputs_enabled() {
    // In an unlocked mode with RF On ticked, all four inputs are enabled. With it unticked, the
    // frequency and level fields stay disabled and RF On and Apply are enabled again. While locked
    // or under a disabled ancestor, all four are disabled.
    enable_generator_inputs({ui->on, ui->frequency, ui->power, ui->apply},
                            isEnabled() && !is_locked(), on(), ui->on, ui->apply);
}

}  // namespace widgets
