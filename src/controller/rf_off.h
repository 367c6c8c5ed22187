#pragma once

#include <string>

#include "controller/subcontroller.h"

namespace controller {

class BenchGate;
class Sweep;

// RF Off, always at hand, and Cancel. RF Off breaks off whatever runs (an action waiting on an
// instrument, a sweep) and switches both generators off, read back; Cancel breaks off the
// action under way, safely. Closing the window breaks off the action under way the same way.
class RfOff : public SubController {
    Q_OBJECT
  public:
    RfOff(widgets::MainWindow* view, Model* model, Controller* parent);

    void connect_qt_signals_and_slots() override;

    void switch_rf_off();
    void cancel();

  private:
    // RF off on both generators now, no action being under way; the result in the message
    // line: green when both read back off, red otherwise.
    void switch_rf_off_now();
    void break_off_on_close();
    BenchGate& gate() const;
    Sweep* sweep() const;
};

}  // namespace controller
