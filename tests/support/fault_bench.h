#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "support/bench_sim_process.h"
#include "support/fault_proxy.h"

// xmu-bench-sim with a fault proxy in front of each instrument, the power sensor on the
// converter's output among them, all four numbering their messages in one plan: the bench of
// the fault matrices. The simulator itself is asked directly, never through a proxy, so it
// witnesses what the program left. Its converter's gain is 1 dB off what the factory data say,
// so that levelling the output takes more than one step; a program that connects no sensor
// sends it nothing, and the other proxies number their messages as without it.
class FaultBench {
  public:
    FaultBench();
    ~FaultBench();
    FaultBench(const FaultBench&) = delete;
    FaultBench& operator=(const FaultBench&) = delete;

    FaultPlan& plan() { return *plan_; }
    FaultProxy& if_proxy() { return *if_proxy_; }
    FaultProxy& lo_proxy() { return *lo_proxy_; }
    FaultProxy& xmu_proxy() { return *xmu_proxy_; }
    FaultProxy& sensor_proxy() { return *sensor_proxy_; }

    // The simulator back to its start: both generators off, nothing set, the sensor too.
    void reset();
    // Waits until the program's links through the proxies have all ended and the simulator has
    // acted on every message; throws when it does not come.
    void wait_until_idle();

    // The generators' RF as the simulator holds it.
    struct RfStates {
        bool if_on = false;
        bool lo_on = false;
        bool operator==(const RfStates& other) const {
            return if_on == other.if_on && lo_on == other.lo_on;
        }
    };
    RfStates rf_states();

  private:
    std::array<FaultProxy*, 4> proxies() const;

    std::unique_ptr<BenchSimProcess> sim_;
    std::shared_ptr<FaultPlan> plan_;
    std::unique_ptr<FaultProxy> if_proxy_, lo_proxy_, xmu_proxy_, sensor_proxy_;
};

// Each link's answer time-out in the matrices, and how late a late answer comes: short, to
// keep them fast; longer under the sanitizers (XMU_FAULT_MATRIX_TIMEOUT_MS).
int fault_matrix_timeout_ms();
int fault_matrix_late_ms();
// Every exchange is faulted, or every n-th (XMU_FAULT_MATRIX_STRIDE: the sanitizer builds,
// where each case takes longer).
std::size_t fault_matrix_stride();
