#pragma once

#include "controller/subcontroller.h"

namespace controller {

// Every change of the control mode is followed by a full update cycle.
class ControlMode : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;
    void connect_qt_signals_and_slots() override;
};

}  // namespace controller
