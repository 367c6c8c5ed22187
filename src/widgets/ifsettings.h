#pragma once

#include "mode.h"

#include <QGroupBox>
#include <memory>
#include <optional>

namespace Ui {
class IfSettings;
}

namespace widgets {

// The IF generator: RF on, IQ modulation, IQ swap, frequency, level and the peak envelope
// power. Usable only in "IF, LO Control"; in "Output Control" it only displays.
class IfSettings : public QGroupBox {
    Q_OBJECT
  public:
    explicit IfSettings(QWidget* parent = nullptr);
    ~IfSettings() override;

    // The check boxes show what the generator reads, no value as unknown (see read_state.h);
    // an unknown box reads as not ticked.
    bool on() const;
    void set_on(std::optional<bool> on);
    bool mod() const;
    void set_mod(std::optional<bool> mod);
    bool iq_swap() const;
    void set_iq_swap(std::optional<bool> iq_swap);
    std::optional<double> frequency_Hz() const;
    void set_frequency_Hz(std::optional<double> frequency_Hz);
    std::optional<double> power_dBm() const;
    void set_power_dBm(std::optional<double> power_dBm);
    std::optional<double> pep_dBm() const;
    void set_pep_dBm(std::optional<double> pep_dBm);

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

    std::unique_ptr<Ui::IfSettings> ui;

  public slots:
    void update_inputs_enabled();

  signals:
    void on_toggled(bool checked);
    void adjust_carrier_leakage_clicked();
    void apply_clicked();

  private:
    Mode mode_ = Mode::LOCKED;
};

}  // namespace widgets
