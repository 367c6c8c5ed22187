/*
 * Builds the IF generator panel from its form and re-emits the operator's actions as the panel's
 * own signals. Getters and setters pass values straight to the form's widgets; the check boxes go
 * through the read-state helpers so that an unknown value can be shown. Which inputs are enabled
 * depends on two kept states, the stored mode and the RF On box, and update_inputs_enabled
 * evaluates the rule again whenever either changes: set_mode calls it directly, and on_toggled
 * reaches it through a connection made in the constructor.
 */
#include "widgets/ifsettings.h"

#include "ui_ifsettings.h"
#include "widgets/generator_panel.h"
#include "widgets/read_state.h"

namespace widgets {

IfSettings::IfSettings(QWidget* parent)
    : QGroupBox(parent), ui(std::make_unique<Ui::IfSettings>()) {
    ui->setupUi(this);
    // Set before the first update_inputs_enabled, which reads it through is_locked(); LOCKED makes
    // the panel unusable, so it starts with every input disabled until a mode is given.
    mode_ = Mode::LOCKED;
    // Unticked before the first evaluation, so the rule starts from RF On unchecked whatever the
    // form holds.
    ui->on->setChecked(false);
    update_inputs_enabled();
    for (QCheckBox* box : {ui->on, ui->mod, ui->iqSwap}) follow_operator_clicks(box);
    // Every change counts, unknown to ticked too (no toggle: both count as checked for Qt).
    QObject::connect(ui->on, &QCheckBox::stateChanged, this, [this] { emit on_toggled(on()); });
    // A self-connection: each change of the RF On box, whether from the operator or a setter, runs
    // the enabling rule again, so unticking it in an unlocked mode leaves only RF On and Apply
    // usable.
    QObject::connect(this, &IfSettings::on_toggled, this, &IfSettings::update_inputs_enabled);
    QObject::connect(ui->adjustCarrierLeakage, &QPushButton::clicked, this,
                     &IfSettings::adjust_carrier_leakage_clicked);
    QObject::connect(ui->apply, &QPushButton::clicked, this, &IfSettings::apply_clicked);
    // Return in the frequency or level field clicks Apply, which emits apply_clicked through the
    // connection above; nothing is emitted while Apply is disabled.
    apply_on_return({ui->frequency, ui->power}, ui->apply);
}

IfSettings::~IfSettings() = default;

bool IfSettings::on() const {
    return is_ticked(ui->on);
}
void IfSettings::set_on(std::optional<bool> on) {
    set_read_state(ui->on, on);
}
bool IfSettings::mod() const {
    return is_ticked(ui->mod);
}
void IfSettings::set_mod(std::optional<bool> mod) {
    set_read_state(ui->mod, mod);
}
bool IfSettings::iq_swap() const {
    return is_ticked(ui->iqSwap);
}
void IfSettings::set_iq_swap(std::optional<bool> iq_swap) {
    set_read_state(ui->iqSwap, iq_swap);
}
std::optional<double> IfSettings::frequency_Hz() const {
    return ui->frequency->value();
}
void IfSettings::set_frequency_Hz(std::optional<double> frequency_Hz) {
    ui->frequency->set_value(frequency_Hz);
}
std::optional<double> IfSettings::power_dBm() const {
    return ui->power->value();
}
void IfSettings::set_power_dBm(std::optional<double> power_dBm) {
    ui->power->set_value(power_dBm);
}
std::optional<double> IfSettings::pep_dBm() const {
    return ui->pep->value();
}
void IfSettings::set_pep_dBm(std::optional<double> pep_dBm) {
    ui->pep->set_value(pep_dBm);
}

void IfSettings::set_mode(Mode mode) {
    mode_ = mode;
    update_inputs_enabled();
}

bool IfSettings::has_acceptable_frequency() const {
    return ui->frequency->hasAcceptableInput();
}
bool IfSettings::has_acceptable_power() const {
    return ui->power->hasAcceptableInput();
}
void IfSettings::focus_frequency() {
    ui->frequency->setFocus();
}
void IfSettings::focus_power() {
    ui->power->setFocus();
}
void IfSettings::select_frequency() {
    ui->frequency->selectAll();
}
void IfSettings::select_power() {
    ui->power->selectAll();
}

void IfSettings::update_inputs_enabled() {
    // Usable needs both the effective enabled state (false under a disabled page too) and a mode
    // other than LOCKED. For example, in an unlocked mode with RF On unticked, all eight inputs
    // are first disabled, and then RF On and Apply are enabled again.
    enable_generator_inputs({ui->on, ui->mod, ui->iqSwap, ui->frequency, ui->power, ui->pep,
                             ui->apply, ui->adjustCarrierLeakage},
                            isEnabled() && !is_locked(), on(), ui->on, ui->apply);
}

}  // namespace widgets
