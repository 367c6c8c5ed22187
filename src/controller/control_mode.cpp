#include "controller/control_mode.h"

#include "controller/controller.h"
#include "controller/guarded.h"
#include "widgets/mainwindow.h"

namespace controller {

void ControlMode::connect_qt_signals_and_slots() {
    connect_guarded(view(), &widgets::MainWindow::control_mode_changed,
                    static_cast<SubController*>(this), &SubController::update_view_from_model,
                    "controller.update_view_from_model()");
}

}  // namespace controller
