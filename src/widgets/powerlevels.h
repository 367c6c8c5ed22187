#pragma once

#include <QGroupBox>
#include <memory>
#include <optional>

namespace Ui {
class PowerLevels;
}

namespace widgets {

// The level chain as three read-only equations:
//   LO In = LO - Cable loss;  IF In = IF - Cable loss;  Output = IF In + XMU Gain - Cable loss.
class PowerLevels : public QGroupBox {
    Q_OBJECT
  public:
    explicit PowerLevels(QWidget* parent = nullptr);
    ~PowerLevels() override;

    std::optional<double> lo_in_dBm() const;
    void set_lo_in_dBm(std::optional<double> value);
    std::optional<double> lo_dBm() const;
    void set_lo_dBm(std::optional<double> value);
    std::optional<double> lo_in_cable_loss_dB() const;
    void set_lo_in_cable_loss_dB(std::optional<double> value);
    std::optional<double> if_dBm() const;
    void set_if_dBm(std::optional<double> value);
    std::optional<double> if_in_cable_loss_dB() const;
    void set_if_in_cable_loss_dB(std::optional<double> value);
    std::optional<double> output_dBm() const;
    void set_output_dBm(std::optional<double> value);
    std::optional<double> xmu_gain_dB() const;
    void set_xmu_gain_dB(std::optional<double> value);
    std::optional<double> output_cable_loss_dB() const;
    void set_output_cable_loss_dB(std::optional<double> value);
    // Reads `ifInPower`; writing fills both IF-In fields (also the first term of the output
    // equation).
    std::optional<double> if_in_dBm() const;
    void set_if_in_dBm(std::optional<double> value);

    std::unique_ptr<Ui::PowerLevels> ui;
};

}  // namespace widgets
