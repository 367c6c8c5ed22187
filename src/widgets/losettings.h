#pragma once

#include "mode.h"

#include <QGroupBox>
#include <memory>
#include <optional>

namespace Ui {
class LoSettings;
}

namespace widgets {

// The LO generator: RF on, frequency and level. Usable only in "IF, LO Control"; in
// "Output Control" it only displays.
class LoSettings : public QGroupBox {
    Q_OBJECT
  public:
    explicit LoSettings(QWidget* parent = nullptr);
    ~LoSettings() override;

    bool on() const;
    // No value: unknown (see read_state.h); an unknown box reads as not ticked.
    void set_on(std::optional<bool> on);
    std::optional<double> frequency_Hz() const;
    void set_frequency_Hz(std::optional<double> frequency_Hz);
    std::optional<double> power_dBm() const;
    void set_power_dBm(std::optional<double> power_dBm);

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

    std::unique_ptr<Ui::LoSettings> ui;

  public slots:
    void update_inputs_enabled();

  signals:
    void on_toggled(bool checked);
    void apply_clicked();

  private:
    Mode mode_ = Mode::LOCKED;
};

}  // namespace widgets
