#include "controller/rf_off.h"

#include "bench_action.h"
#include "controller/bench_gate.h"
#include "controller/controller.h"
#include "controller/guarded.h"
#include "controller/sweep.h"
#include "controller/trace.h"
#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

namespace {

const char kRfOffPressed[] = "RF Off pressed";
const char kCancelled[] = "cancelled by the operator";
const char kWindowClosed[] = "the window was closed";

}  // namespace

RfOff::RfOff(widgets::MainWindow* view, Model* model, Controller* parent)
    : SubController(view, model, parent) {}

void RfOff::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::rf_off_clicked, this, &RfOff::switch_rf_off,
                    "controller.switch_rf_off()");
    connect_guarded(view_, &widgets::MainWindow::cancel_clicked, this, &RfOff::cancel,
                    "controller.cancel()");
    connect_guarded(view_, &widgets::MainWindow::closing, this, &RfOff::break_off_on_close,
                    "controller.break_off_on_close()");
}

BenchGate& RfOff::gate() const {
    return controller()->gate();
}

Sweep* RfOff::sweep() const {
    return controller()->sweep();
}

void RfOff::switch_rf_off() {
    trace("controller.switch_rf_off()");
    controller()->set_rf_off_pending(true);
    // What runs ends first, at once; RF off follows as soon as it has.
    if (gate().waiting()) gate().break_off(kRfOffPressed);
    gate().when_idle([this] { switch_rf_off_now(); });
}

void RfOff::switch_rf_off_now() {
    // RF Off's one message, however it ends.
    struct Done {
        Controller* controller;
        ~Done() { controller->set_rf_off_pending(false); }
    } done{controller()};
    // A sweep under way stops at once, its rows kept; whatever it wrote, RF goes off below.
    QString stopped = controller()->stopped_by_rf_off();
    if (sweep() && sweep()->running()) stopped = sweep()->break_off(kRfOffPressed);
    view_->clear_error();
    // Every generator with an open link, read back, whatever ran before.
    const SafeState safe = ::switch_rf_off(*model_);
    guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
    QString text = (stopped.isEmpty() ? QString() : stopped + QStringLiteral("; ")) +
                   QString::fromStdString(safe_state_text(safe));
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    if (safe.confirmed())
        view_->show_success(text);
    else
        view_->show_error(QStringLiteral("*") + text);
}

void RfOff::cancel() {
    trace("controller.cancel()");
    if (gate().waiting()) {
        gate().break_off(kCancelled);
        return;
    }
    if (sweep() && sweep()->running()) sweep()->stop_sweep();
}

void RfOff::break_off_on_close() {
    if (gate().waiting()) gate().break_off(kWindowClosed);
}

}  // namespace controller
