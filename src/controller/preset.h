#pragma once

#include "controller/subcontroller.h"

namespace controller {

// One preset button per instrument.
class Preset : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;
    void connect_qt_signals_and_slots() override;

    void preset_if();
    void preset_lo();
    void preset_xmu();
};

}  // namespace controller
