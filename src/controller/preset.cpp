#include "controller/preset.h"

#include "controller/guarded.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

namespace {

// Preset, wait until the instrument is ready, say so, then refresh every panel (a message of
// that refresh, such as a lost link, replaces the success message).
// A preset is an action: one that fails after its *RST leaves the bench safe and says so.
template <class Preset>
void run_preset(SubController& self, widgets::MainWindow* view, const char* trace_line,
                const char* action, Preset preset, const char* success) {
    trace(trace_line);
    view->clear_error();
    {
        WaitCursor wait;
        if (!self.send(action, preset)) return;
    }
    self.show_success(QString::fromLatin1(success));
}

}  // namespace

void Preset::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::preset_if_clicked, this, &Preset::preset_if,
                    "controller.preset_if()");
    connect_guarded(view_, &widgets::MainWindow::preset_lo_clicked, this, &Preset::preset_lo,
                    "controller.preset_lo()");
    connect_guarded(view_, &widgets::MainWindow::preset_xmu_clicked, this, &Preset::preset_xmu,
                    "controller.preset_xmu()");
}

void Preset::preset_if() {
    run_preset(
        *this, view_, "controller.preset_if()", "IF preset", [this] { model_->preset_if(); },
        "IF preset successfully");
}

void Preset::preset_lo() {
    run_preset(
        *this, view_, "controller.preset_lo()", "LO preset", [this] { model_->preset_lo(); },
        "LO preset successfully");
}

void Preset::preset_xmu() {
    run_preset(
        *this, view_, "controller.preset_xmu()", "XMU preset", [this] { model_->preset_xmu(); },
        "XMU preset successfully");
}

}  // namespace controller
