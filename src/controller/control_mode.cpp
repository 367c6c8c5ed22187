#include "controller/control_mode.h"

#include "controller/controller.h"
#include "controller/guarded.h"
#include "setup_file.h"
#include "widgets/mainwindow.h"

namespace controller {

void ControlMode::connect_qt_signals_and_slots() {
    connect_guarded(view(), &widgets::MainWindow::control_mode_changed, this,
                    &ControlMode::mode_changed, "controller.update_view_from_model()");
}

void ControlMode::mode_changed() {
    view_->clear_error();
    // IF, LO Control shows the bench in Output Control's fields; the request they held comes
    // back, as it was, when Output Control does.
    if (!view_->is_locked() && view_->is_connected()) {
        const auto frequency_Hz = view_->output_frequency_Hz();
        const auto power_dBm = view_->output_power_dBm();
        if (frequency_Hz && power_dBm) {
            SetupOutput request;
            request.frequency_Hz = *frequency_Hz;
            request.level_dBm = *power_dBm;
            request.band = controller()->locked_band().toStdString();
            request.gain_state = view_->gain_state().toStdString();
            request.iq_swap = controller()->locked_iq_swap().toStdString();
            request.mod = view_->output_mod();
            controller()->set_default_output_request(request);
        }
        controller()->set_use_default_output_settings(true);
    }
    update_view_from_model();
}

}  // namespace controller
