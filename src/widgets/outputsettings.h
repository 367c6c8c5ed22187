#pragma once

#include "mode.h"

#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace Ui {
class OutputSettings;
}

namespace widgets {

// The output request: RF on, modulation, frequency, level, band, IQ swap and gain state.
// In "Output Control" the band and IQ-swap selectors offer "Auto"; in "IF, LO Control" only
// band, gain state and "Apply" can be used.
class OutputSettings : public QGroupBox {
    Q_OBJECT
  public:
    explicit OutputSettings(QWidget* parent = nullptr);
    ~OutputSettings() override;

    // The check boxes show what the bench reads, no value as unknown (see read_state.h); an
    // unknown box reads as not ticked.
    bool on() const;
    void set_on(std::optional<bool> on);
    bool mod() const;
    void set_mod(std::optional<bool> mod);
    std::optional<double> frequency_Hz() const;
    void set_frequency_Hz(std::optional<double> frequency_Hz);
    std::optional<double> power_dBm() const;
    void set_power_dBm(std::optional<double> power_dBm);

    // The band selector (see Band for the preconditions; no value: unknown).
    QString band() const;
    void set_band(const std::optional<QString>& band);
    QStringList bands() const;
    void set_bands(const QStringList& bands, const QStringList& labels = {});

    // The IQ-swap selector (see IQSwap; no value: unknown).
    QString iq_swap() const;
    void set_iq_swap(const std::optional<QString>& state);
    // Without a converter: the band and IQ swap in use are not told beside "Auto".
    void forget_in_use();

    // The gain-state selector (see Gain; no value: unknown).
    QString gain_state() const;
    void set_gain_state(const std::optional<QString>& state);
    QStringList gain_states() const;
    void set_gain_states(const QStringList& states);
    std::optional<double> gain_dB() const;
    void set_gain_dB(std::optional<double> gain_dB);

    // "Level with sensor" is offered only while a power sensor is connected.
    bool sensor_connected() const { return sensor_connected_; }
    void set_sensor_connected(bool connected);

    Mode mode() const { return mode_; }
    // Stores the mode and evaluates the enabling rules again.
    void set_mode(Mode mode);
    bool is_locked() const { return mode_ == Mode::LOCKED; }
    // Effective enabled state: false also while an enclosing widget is disabled.
    bool is_enabled() const { return isEnabled(); }

    bool has_acceptable_frequency() const;
    bool has_acceptable_power() const;
    void focus_frequency();
    void focus_power();
    void select_frequency();
    void select_power();

    // Precondition: locked mode (PreconditionError otherwise). Chooses "Auto" on the band
    // selector, then on the IQ-swap selector.
    void select_auto();
    // Selects a band ("Auto" or a listed name) and an IQ swap ("Auto", "On", "Off") as the
    // operator would; each that is not offered now leaves its selector as it is.
    void select_band_and_iq_swap(const QString& band, const QString& iq_swap);

    std::unique_ptr<Ui::OutputSettings> ui;

  public slots:
    void update_inputs_enabled();

  signals:
    void on_toggled(bool checked);
    void adjust_carrier_leakage_clicked();
    void apply_clicked();
    void level_with_sensor_clicked();

  private:
    Mode mode_ = Mode::LOCKED;
    bool sensor_connected_ = false;
};

}  // namespace widgets
