/*
 * Binds the output-request group box to its generated form: each getter and setter forwards to one
 * child selector or field, and the box itself keeps only the mode and whether a power sensor is
 * connected. Every change that affects which inputs may be used (the mode, the sensor, the state
 * of "on") ends in update_inputs_enabled, which works out every enabled state again from scratch.
 * A change of "on" is sent as on_toggled, which is also wired back to that pass, and the buttons
 * are forwarded as signals of their own.
 */
#include "widgets/outputsettings.h"

#include "widgets/generator_panel.h"
#include "widgets/read_state.h"

#include "ui_outputsettings.h"

#include "errors.h"
#include "gain_states.h"

namespace widgets {

namespace {

// The gain-state names in table order.
QStringList gain_state_names() {
    // Names come from the shared gain-state table in its order; this is the list the gain selector
    // offers from the start.
    QStringList names;
    for (const GainState& state : gain_states()) names << QString::fromStdString(state.name);
    return names;
}

}  // namespace

OutputSettings::OutputSettings(QWidget* parent)
    : QGroupBox(parent), ui(std::make_unique<Ui::OutputSettings>()) {
    ui->setupUi(this);
    // Locked mode with "on" cleared, so while the box is enabled, the enabling pass below leaves
    // only "on" and "Apply" usable.
    mode_ = Mode::LOCKED;
    ui->on->setChecked(false);
    set_gain_states(gain_state_names());
    update_inputs_enabled();
    for (QCheckBox* box : {ui->on, ui->mod}) follow_operator_clicks(box);
    // Every change counts, unknown to ticked too (no toggle: both count as checked for Qt).
    QObject::connect(ui->on, &QCheckBox::stateChanged, this, [this] { emit on_toggled(on()); });
    // stateChanged also fires when set_on writes a reading, so the enabled states follow the bench
    // as well as the operator's clicks.
    QObject::connect(this, &OutputSettings::on_toggled, this,
                     &OutputSettings::update_inputs_enabled);
    QObject::connect(ui->adjustCarrierLeakage, &QPushButton::clicked, this,
                     &OutputSettings::adjust_carrier_leakage_clicked);
    QObject::connect(ui->apply, &QPushButton::clicked, this, &OutputSettings::apply_clicked);
    QObject::connect(ui->levelWithSensor, &QPushButton::clicked, this,
                     &OutputSettings::level_with_sensor_clicked);
    apply_on_return({ui->frequency, ui->power}, ui->apply);
}

OutputSettings::~OutputSettings() = default;

bool OutputSettings::on() const {
    return is_ticked(ui->on);
}
void OutputSettings::set_on(std::optional<bool> on) {
    set_read_state(ui->on, on);
}
bool OutputSettings::mod() const {
    return is_ticked(ui->mod);
}
void OutputSettings::set_mod(std::optional<bool> mod) {
    set_read_state(ui->mod, mod);
}
std::optional<double> OutputSettings::frequency_Hz() const {
    return ui->frequency->value();
}
void OutputSettings::set_frequency_Hz(std::optional<double> frequency_Hz) {
    ui->frequency->set_value(frequency_Hz);
}
std::optional<double> OutputSettings::power_dBm() const {
    return ui->power->value();
}
void OutputSettings::set_power_dBm(std::optional<double> power_dBm) {
    ui->power->set_value(power_dBm);
}

QString OutputSettings::band() const {
    return ui->band->band();
}
void OutputSettings::set_band(const std::optional<QString>& band) {
    ui->band->set_band(band);
}
QStringList OutputSettings::bands() const {
    return ui->band->bands();
}
void OutputSettings::set_bands(const QStringList& bands, const QStringList& labels) {
    ui->band->set_bands(bands, labels);
}

QString OutputSettings::iq_swap() const {
    return ui->iqSwap->state();
}
void OutputSettings::set_iq_swap(const std::optional<QString>& state) {
    ui->iqSwap->set_state(state);
}

void OutputSettings::forget_in_use() {
    ui->band->forget_band();
    ui->iqSwap->forget_state();
}

QString OutputSettings::gain_state() const {
    return ui->gain->state();
}
void OutputSettings::set_gain_state(const std::optional<QString>& state) {
    ui->gain->set_state(state);
}
QStringList OutputSettings::gain_states() const {
    return ui->gain->states();
}
void OutputSettings::set_gain_states(const QStringList& states) {
    ui->gain->set_states(states);
}
std::optional<double> OutputSettings::gain_dB() const {
    return ui->gain->value_dB();
}
void OutputSettings::set_gain_dB(std::optional<double> gain_dB) {
    ui->gain->set_value_dB(gain_dB);
}

void OutputSettings::set_mode(Mode mode) {
    mode_ = mode;
    update_inputs_enabled();
}

bool OutputSettings::has_acceptable_frequency() const {
    return ui->frequency->hasAcceptableInput();
}
bool OutputSettings::has_acceptable_power() const {
    return ui->power->hasAcceptableInput();
}
void OutputSettings::focus_frequency() {
    ui->frequency->setFocus();
}
void OutputSettings::focus_power() {
    ui->power->setFocus();
}
void OutputSettings::select_frequency() {
    ui->frequency->selectAll();
}
void OutputSettings::select_power() {
    ui->power->selectAll();
}

void OutputSettings::select_auto() {
    // Thrown before either selector is touched, so outside locked mode neither changes.
    if (!is_locked()) throw PreconditionError("\"Auto\" is offered only in \"Output Control\"");
    ui->band->select_auto();
    ui->iqSwap->select_auto();
}

void OutputSettings::select_band_and_iq_swap(const QString& band, const QString& iq_swap) {
    ui->band->select(band);
    ui->iqSwap->select(iq_swap);
}

void OutputSettings::set_sensor_connected(bool connected) {
    sensor_connected_ = connected;
    update_inputs_enabled();
}

void OutputSettings::update_inputs_enabled() {
    // "Auto" is offered on both selectors only in locked mode.
    ui->band->set_auto_enabled(is_locked());
    ui->iqSwap->set_auto_enabled(is_locked());

    QWidget* const inputs[] = {ui->on,    ui->mod,   ui->frequency,
                               ui->power, ui->band,  ui->iqSwap,
                               ui->gain,  ui->apply, ui->adjustCarrierLeakage};
    // An unknown "on" (partially checked) reads as not ticked, so it disables these inputs just as
    // an unticked box does.
    const bool all = isEnabled() && is_locked() && on();
    for (QWidget* input : inputs) input->setEnabled(all);
    // Levelling also needs a connected sensor; the tooltip depends on the sensor alone, so a
    // disabled button still tells why it cannot be used.
    ui->levelWithSensor->setEnabled(all && sensor_connected_);
    ui->levelWithSensor->setToolTip(
        sensor_connected_
            ? QStringLiteral("Apply, then correct the IF level until the power sensor reads the "
                             "requested level")
            : QStringLiteral("Connect a power sensor on Remote Access to level the output"));
    // With everything enabled there is nothing to add back, and a disabled box keeps all its
    // children disabled.
    if (!isEnabled() || all) return;
    // Otherwise a few inputs stay usable. For example, locked with "on" unticked leaves "on" and
    // "Apply"; outside locked mode, whatever "on" shows, band, gain and "Apply" stay usable.
    if (is_locked()) {
        ui->on->setEnabled(true);
    } else {
        ui->band->setEnabled(true);
        ui->gain->setEnabled(true);
    }
    ui->apply->setEnabled(true);
}

}  // namespace widgets
