#include "controller/control_mode.h"

#include "controller/controller.h"
#include "controller/guarded.h"
#include "widgets/mainwindow.h"

namespace controller {

void ControlMode::connect_qt_signals_and_slots() {
    connect_guarded(view(), &widgets::MainWindow::control_mode_changed, this,
                    &ControlMode::mode_changed, "controller.update_view_from_model()");
}

void ControlMode::mode_changed() {
    view_->clear_error();
    update_view_from_model();
}

}  // namespace controller
