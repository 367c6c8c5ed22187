/*
 * Runs the IF generator's carrier-leakage adjustment with a wait cursor, and reports success only
 * when the exchange completed and the generator reported the adjustment done.
 */
#include "controller/carrier_leakage.h"

#include "controller/subcontroller.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

void adjust_carrier_leakage(SubController& self, const char* trace_line) {
    trace(trace_line);
    self.view()->clear_error();
    if (!self.model()->is_connected()) return;
    {
        WaitCursor wait;
        bool adjusted = false;
        if (!self.send("Carrier leakage adjustment", [&] {
                adjusted = self.model()->if_adjust_iq_modulator_current_frequency();
            }))
            return;
        // The inner scope restores the cursor before the success message is shown.
        if (!adjusted) return;
    }
    self.show_success(QStringLiteral("Carrier leakage adjusted successfully"));
}

}  // namespace controller
