#pragma once

#include "controller/subcontroller.h"

namespace controller {

// Every change of the control mode clears the message label (a refusal or success of the
// other mode no longer applies) and is followed by a full update cycle.
class ControlMode : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;
    void connect_qt_signals_and_slots() override;

    void mode_changed();
};

}  // namespace controller
