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
    // What runs ends first, at once; RF off follows as soon as it has.
    if (gate().waiting()) gate().break_off(kRfOffPressed);
    gate().when_idle([this] { switch_rf_off_now(); });
}

void RfOff::switch_rf_off_now() {
    // A sweep under way ends as on Stop: RF off, read back, and said with its counts.
    if (sweep() && sweep()->running()) {
        sweep()->stop_sweep();
        return;
    }
    view_->clear_error();
    // A generator its own link could not switch off is tried over a second connection.
    const SafeState safe = switch_off_over_second_links(*model_, make_bench_safe(*model_));
    guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
    const QString text = QString::fromStdString(safe_state_text(safe));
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
