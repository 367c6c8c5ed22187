#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bench_action.h"
#include "cli/address.h"
#include "cli/arguments.h"
#include "cli/outcome.h"
#include "setup_file.h"

class Model;

namespace cli {

// The bench as one command sees it: its addresses, the model, and the instrument each address
// belongs to.
class Bench {
  public:
    explicit Bench(const Invocation& in);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Resolves the addresses, prepares the simulated instruments and the cable corrections,
    // then connects by the window's rule. Throws UsageProblem, BenchFailure or std::exception.
    // Within a session, the links of an earlier command serve while all three hold.
    Model& connect();

    // The set-up --setup names, read and checked whole before anything is used of it; none
    // without the option.
    const std::optional<BenchSetup>& setup();

    // A power sensor is given: by --sensor, or by the set-up.
    bool sensor_given() { return in_.sensor_address || (setup() && setup_->sensor_address); }

    // The power sensor, when one is given; a failure is the command's as for the bench.
    void connect_sensor();

    const InstrumentAddress& address(BenchInstrument instrument) const {
        return instrument == BenchInstrument::IF    ? if_
               : instrument == BenchInstrument::LO  ? lo_
               : instrument == BenchInstrument::XMU ? xmu_
                                                    : sensor_;
    }

    // The model once connect() has made it; null before.
    Model* model() const { return model_.get(); }
    // The bench's run since its model was made (every line of a session): whether it has been
    // changed, and its end in the safe state. Null before connect().
    const BenchRun* run() const { return run_ ? &*run_ : nullptr; }
    const Invocation& invocation() const { return in_; }

    // A session's line brings its own cables, over the session's: nothing of an earlier line
    // stays in force.
    void use_cables_of(const Invocation& line);

    // The cables given, each in place of the set-up's (when there is one).
    static void load_cables(Model& model, const Invocation& in, const BenchSetup* setup = nullptr);

  private:
    // A connection that failed, as the command reports it.
    static BenchFailure bench_failure(const ConnectFailure& failure, const std::string& address);

    // The address given, else the set-up's, else the one the window remembers (as typed
    // there, its port included).
    InstrumentAddress resolve(const std::optional<InstrumentAddress>& given,
                              const std::optional<std::string>& from_setup,
                              const std::optional<std::string>& remembered,
                              BenchInstrument instrument) const;

    const Invocation& in_;
    std::optional<BenchSetup> setup_;
    InstrumentAddress if_, lo_, xmu_, sensor_;
    std::unique_ptr<Model> model_;
    std::optional<BenchRun> run_;  // on model_
};

}  // namespace cli
