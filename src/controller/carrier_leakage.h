#pragma once

namespace controller {

class SubController;

// Starts the IF generator's carrier-leakage adjustment at its present frequency. Ends quietly
// while the bench is not connected or when the generator reports failure; otherwise refreshes
// every panel and says so.
void adjust_carrier_leakage(SubController& self, const char* trace_line);

}  // namespace controller
