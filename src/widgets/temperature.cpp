/*
 * Shows the input module, output module and ambient temperatures in three Celsius fields set to
 * kTemperatureDecimals places. Each getter and setter goes straight to its field, and the Refresh
 * button's click is passed on as refresh_clicked.
 */
#include "widgets/temperature.h"

#include "ui_temperature.h"

namespace widgets {

Temperature::Temperature(QWidget* parent)
    : QGroupBox(parent), ui(std::make_unique<Ui::Temperature>()) {
    ui->setupUi(this);
    for (CelsiusLineEdit* field : {ui->inputModule, ui->outputModule, ui->ambient})
        field->set_decimal_places(kTemperatureDecimals);
    // Refresh only sends the signal; reading the temperatures is left to whoever listens to it.
    QObject::connect(ui->refresh, &QPushButton::clicked, this, &Temperature::refresh_clicked);
}

Temperature::~Temperature() = default;

std::optional<double> Temperature::input_temp_C() const {
    return ui->inputModule->value();
}
void Temperature::set_input_temp_C(std::optional<double> value) {
    ui->inputModule->set_value(value);
}
std::optional<double> Temperature::output_temp_C() const {
    return ui->outputModule->value();
}
void Temperature::set_output_temp_C(std::optional<double> value) {
    ui->outputModule->set_value(value);
}
std::optional<double> Temperature::ambient_temp_C() const {
    return ui->ambient->value();
}
void Temperature::set_ambient_temp_C(std::optional<double> value) {
    ui->ambient->set_value(value);
}

}  // namespace widgets
