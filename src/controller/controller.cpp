#include "controller/controller.h"

#include <cstdio>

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
    // Index-based: a nested cycle started by a feature controller walks the same list.
    for (std::size_t i = 0; i < subcontrollers_.size(); ++i)
        subcontrollers_[i]->update_subview_from_model();
}

void Controller::connect_qt_signals_and_slots() {
    for (auto* sub : subcontrollers_) sub->connect_qt_signals_and_slots();
}

}  // namespace controller
