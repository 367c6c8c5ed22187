/*
 * Shows the converter's ambient, input and output temperatures from the model, both in each update
 * cycle and when the refresh button is pressed. They are blanked when the view is not connected,
 * or when a read fails during a refresh.
 */
#include "controller/temperature.h"

#include "controller/guarded.h"
#include "controller/trace.h"
#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

void Temperature::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::refresh_temperature_clicked, this,
                    &Temperature::refresh_temperatures, "controller.refresh_temperatures()");
}

void Temperature::show_unknown() {
    view_->set_ambient_temp_C(std::nullopt);
    view_->set_input_temp_C(std::nullopt);
    view_->set_output_temp_C(std::nullopt);
}

void Temperature::update_subview_from_model() {
    if (!view_->is_connected()) return show_unknown();
    view_->set_ambient_temp_C(model_->ambient_temp_C());
    view_->set_input_temp_C(model_->input_temp_C());
    view_->set_output_temp_C(model_->output_temp_C());
}

// A failed read blanks the three values and is rethrown to the guarded connection, so the success
// message is never shown for it.
void Temperature::refresh_temperatures() {
    trace("Temperature(Subcontroller).update_subview_from_model()");
    view_->clear_error();
    try {
        update_subview_from_model();
    } catch (const std::exception&) {
        show_unknown();  // the values shown before are no longer current
        throw;
    }
    view_->show_success(QStringLiteral("Temperatures updated"));
}

}  // namespace controller
