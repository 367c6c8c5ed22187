#include "controller/subcontroller.h"

#include "controller/controller.h"

namespace controller {

SubController::SubController(widgets::MainWindow* view, Model* model, Controller* parent)
    : QObject(parent), view_(view), model_(model) {}

Controller* SubController::controller() const {
    return static_cast<Controller*>(parent());
}

void SubController::update_view_from_model() {
    controller()->update_view_from_model();
}

}  // namespace controller
