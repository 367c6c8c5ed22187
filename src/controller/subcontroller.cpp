#include "controller/subcontroller.h"

#include <iostream>

#include "bench_action.h"
#include "controller/controller.h"
#include "controller/guarded.h"
#include "widgets/mainwindow.h"

namespace controller {

SubController::SubController(widgets::MainWindow* view, Model* model, Controller* parent)
    : QObject(parent), view_(view), model_(model) {}

Controller* SubController::controller() const {
    return static_cast<Controller*>(parent());
}

void SubController::update_view_from_model() {
    controller()->update_view_from_model();
}

void SubController::show_success(const QString& message) {
    show_success(message, {});
}

void SubController::show_success(const QString& message, const std::vector<std::string>& warnings) {
    if (!controller()->last_cycle_problems().isEmpty()) return;
    if (warnings.empty()) return view_->show_success(message);
    QString shown = message;
    for (const auto& warning : warnings)
        shown += QStringLiteral("; warning: ") + QString::fromStdString(warning);
    view_->show_warning(shown);
}

void SubController::show_failure(const char* where, const std::exception& failure) {
    log_failure(where, failure);
    // What RF Off broke off is told in RF Off's message.
    if (controller()->rf_off_pending() && dynamic_cast<const ActionInterrupted*>(&failure)) return;
    // A link lost on the way: the panels must not go on showing the bench as connected.
    if (view_->is_connected() && !model_->is_connected())
        guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
    view_->show_error(QStringLiteral("*") + QString::fromStdString(failure_text(failure)));
}

bool SubController::send(const char* action, const std::function<void()>& sends,
                         bool check_output_band) {
    try {
        run_action(*model_, action, sends, [&] {
            if (check_output_band) controller()->check_output_band_in_next_cycle();
            update_view_from_model();
        });
        return true;
    } catch (const ActionBrokenOff& broken) {
        std::cerr << "ERROR: " << broken.what() << std::endl;
        // RF Off broke it off: RF Off tells it, with the state it leaves each generator in.
        if (controller()->rf_off_pending()) {
            controller()->note_stopped(QString::fromStdString(broken.action()) +
                                       QStringLiteral(" stopped"));
            return false;
        }
        // The panels show what the instruments hold now.
        guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
        view_->show_error(QStringLiteral("*") + QString::fromStdString(broken.what()));
        return false;
    }
}

}  // namespace controller
