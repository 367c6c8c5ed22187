/*
 * Declares the temperature group box: three optional temperatures in °C, read from and written to
 * its fields, and the refresh_clicked signal sent by its Refresh button.
 */
#pragma once

#include <QGroupBox>
#include <memory>
#include <optional>

namespace Ui {
class Temperature;
}

namespace widgets {

// The converter's three temperatures (°C, two decimals) and "Refresh".
class Temperature : public QGroupBox {
    Q_OBJECT
  public:
    explicit Temperature(QWidget* parent = nullptr);
    ~Temperature() override;

    std::optional<double> input_temp_C() const;
    void set_input_temp_C(std::optional<double> value);
    std::optional<double> output_temp_C() const;
    void set_output_temp_C(std::optional<double> value);
    std::optional<double> ambient_temp_C() const;
    void set_ambient_temp_C(std::optional<double> value);

    // The form's widgets, created in the constructor and owned here.
    std::unique_ptr<Ui::Temperature> ui;

  signals:
    void refresh_clicked();
};

}  // namespace widgets
