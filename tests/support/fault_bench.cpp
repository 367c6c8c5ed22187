/*
 * Starts the simulator with a sensor and a 1 dB gain error, then puts a proxy in front of each of
 * its four ports, all sharing one plan. reset and rf_states open links straight to the simulator's
 * ports, so the plan numbers none of their messages.
 */
#include "support/fault_bench.h"

#include <QtGlobal>
#include <stdexcept>

#include "generator.h"
#include "instrument/generic_instrument.h"

FaultBench::FaultBench()
    : sim_(std::make_unique<BenchSimProcess>(
          QStringList{QStringLiteral("--sensor-port"), QStringLiteral("0"),
                      QStringLiteral("--gain-error-db"), QStringLiteral("1")})),
      plan_(std::make_shared<FaultPlan>()) {
    // "--sensor-port 0" asks for a free port, so a 0 here means the printed line named no sensor.
    if (sim_->sensor_port() == 0) throw std::runtime_error("xmu-bench-sim serves no sensor");
    if_proxy_ = std::make_unique<FaultProxy>(sim_->if_port(), "if", plan_);
    lo_proxy_ = std::make_unique<FaultProxy>(sim_->lo_port(), "lo", plan_);
    xmu_proxy_ = std::make_unique<FaultProxy>(sim_->xmu_port(), "xmu", plan_);
    sensor_proxy_ = std::make_unique<FaultProxy>(sim_->sensor_port(), "sensor", plan_);
    for (FaultProxy* proxy : proxies()) proxy->start();
}

FaultBench::~FaultBench() {
    // The proxies end first, while the simulator they forward to is still running.
    if_proxy_.reset();
    lo_proxy_.reset();
    xmu_proxy_.reset();
    sensor_proxy_.reset();
    sim_.reset();
}

std::array<FaultProxy*, 4> FaultBench::proxies() const {
    return {if_proxy_.get(), lo_proxy_.get(), xmu_proxy_.get(), sensor_proxy_.get()};
}

void FaultBench::reset() {
    for (const int port :
         {sim_->if_port(), sim_->lo_port(), sim_->xmu_port(), sim_->sensor_port()}) {
        // A fresh direct link to each port, one after another: IF, LO, converter, sensor.
        GenericInstrument link;
        link.open_tcp("127.0.0.1", port);
        link.write("*RST");
        link.write("*CLS");
        link.pause(5000);
    }
}

void FaultBench::wait_until_idle() {
    // Each proxy gets up to 10 s in turn, so the whole wait can take up to 40 s before it throws.
    for (FaultProxy* proxy : proxies())
        if (!proxy->wait_until_idle(10000))
            throw std::runtime_error(proxy->name() + " proxy still busy");
}

FaultBench::RfStates FaultBench::rf_states() {
    RfStates states;
    Generator if_generator, lo_generator;
    if_generator.open_tcp("127.0.0.1", sim_->if_port());
    lo_generator.open_tcp("127.0.0.1", sim_->lo_port());
    states.if_on = if_generator.on();
    states.lo_on = lo_generator.on();
    return states;
}

int fault_matrix_timeout_ms() {
    const int ms = qEnvironmentVariableIntValue("XMU_FAULT_MATRIX_TIMEOUT_MS");
    // An unset, non-numeric or non-positive value gives 150 ms, so a late answer comes 300 ms
    // late.
    return ms > 0 ? ms : 150;
}

int fault_matrix_late_ms() {
    return fault_matrix_timeout_ms() * 2;
}

std::size_t fault_matrix_stride() {
    const int n = qEnvironmentVariableIntValue("XMU_FAULT_MATRIX_STRIDE");
    // Unset, 0 or 1 faults every exchange, and 4 faults every fourth.
    return n > 1 ? static_cast<std::size_t>(n) : 1;
}
