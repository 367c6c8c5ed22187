#include "controller/controller.h"

#include <cstdio>
#include <iostream>

#include "bench_action.h"
#include "errors.h"

#include "controller/bench_gate.h"
#include "controller/connection.h"
#include "controller/control_mode.h"
#include "controller/corrections.h"
#include "controller/firmware.h"
#include "controller/guarded.h"
#include "controller/if_settings.h"
#include "controller/lo_settings.h"
#include "controller/output_settings.h"
#include "controller/plots.h"
#include "controller/power_levels.h"
#include "controller/preset.h"
#include "controller/rf_off.h"
#include "controller/setup.h"
#include "controller/sweep.h"
#include "controller/temperature.h"
#include "mode.h"
#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

namespace {

template <class T>
T* create(std::vector<SubController*>& list, widgets::MainWindow* view, Model* model,
          Controller* parent) {
    // Appended only once built: while a controller is being built, the list holds only the
    // ones before it, so the update cycles it starts reach no one after it.
    auto* sub = new T(view, model, parent);
    list.push_back(sub);
    return sub;
}

}  // namespace

Controller::Controller(widgets::MainWindow* view, Model* model) : view_(view), model_(model) {
    // The window never waits on an instrument: every exchange runs on its instrument's thread.
    gate_ = new BenchGate(view, model, this);
    view_->set_control_mode(Mode::LOCKED);
    use_default_output_settings_ = false;
    connection_ = create<Connection>(subcontrollers_, view, model, this);
    create<ControlMode>(subcontrollers_, view, model, this);
    create<Corrections>(subcontrollers_, view, model, this);
    create<Firmware>(subcontrollers_, view, model, this);
    create<IFSettings>(subcontrollers_, view, model, this);
    create<LOSettings>(subcontrollers_, view, model, this);
    create<OutputSettings>(subcontrollers_, view, model, this);
    // Before the level chain, which ends the cycle when the converter's band has no gain
    // records: the plots are still brought up to date and say so.
    create<Plots>(subcontrollers_, view, model, this);
    create<PowerLevels>(subcontrollers_, view, model, this);
    create<Preset>(subcontrollers_, view, model, this);
    create<Temperature>(subcontrollers_, view, model, this);
    sweep_ = create<Sweep>(subcontrollers_, view, model, this);
    create<RfOff>(subcontrollers_, view, model, this);
    create<Setups>(subcontrollers_, view, model, this);
    connect_qt_signals_and_slots();
    // The first cycle fails soft like any later one: an instrument that answers wrongly at
    // start must not keep the window from opening, or the operator could never fix its address.
    guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
}

Controller::~Controller() = default;

bool Controller::start_up_pending() const {
    return connection_->start_up_pending();
}

void Controller::update_view_from_model() {
    std::puts("controller.update_view_from_model()");
    std::fflush(stdout);
    // Each value every panel shows is asked of its instrument once in this cycle.
    Model::UpdateCycle cycle(*model_);
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depth{cycle_depth_};
    const bool outermost = cycle_depth_++ == 0;
    if (outermost) {
        cycle_failures_.clear();
        cycle_unknown_.clear();
    }
    // The three instruments are asked at the same time for what the panels read (as the last
    // cycle did); the panels then find it in the cycle's memory.
    guarded("controller.read_bench_at_once()", [this] { model_->read_bench_at_once(); });
    // Index-based: a nested cycle started by a feature controller walks the same list.
    for (std::size_t i = 0; i < subcontrollers_.size(); ++i) {
        SubController* sub = subcontrollers_[i];
        try {
            sub->update_subview_from_model();
        } catch (const std::exception& e) {
            const std::string where =
                sub->metaObject()->className() + std::string(".update_subview_from_model()");
            log_failure(where.c_str(), e);
            guarded("controller.show_unknown()", [sub] { sub->show_unknown(); });
            const QString failure = QString::fromStdString(failure_text(e));
            if (!cycle_failures_.contains(failure)) cycle_failures_ << failure;
            if (!sub->what_it_shows().isEmpty()) cycle_unknown_ << sub->what_it_shows();
        }
    }
    if (!outermost) return;
    QStringList problems;
    if (!cycle_failures_.isEmpty())
        problems << QStringLiteral("*Could not read ") + cycle_unknown_.join(QStringLiteral(", ")) +
                        QStringLiteral(": ") + cycle_failures_.join(QStringLiteral("; "));
    // Still within the cycle: these compare its own reads, and ask nothing more.
    guarded("controller.read_back()", [&] {
        for (const auto& mismatch : model_->read_back_mismatches())
            problems << QStringLiteral("*") + QString::fromStdString(mismatch);
        if (check_output_band_ && view_->is_connected())
            if (const auto outside = output_outside_band(*model_))
                problems << QStringLiteral("*") + QString::fromStdString(*outside);
    });
    check_output_band_ = false;
    last_cycle_problems_ = problems;
    if (!problems.isEmpty()) view_->show_error(problems.join(QStringLiteral("\n")));
}

void Controller::connect_qt_signals_and_slots() {
    for (auto* sub : subcontrollers_) sub->connect_qt_signals_and_slots();
}

}  // namespace controller
