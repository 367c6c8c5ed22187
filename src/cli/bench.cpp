/*
 * Builds and connects the bench one command uses. connect() takes each instrument's address from
 * the command line, else from the set-up file, else from the remembered settings, then makes the
 * Model on those ports, loads the cable corrections, connects the three instruments and then the
 * sensor. The set-up file is read once, on first need, through setup() and kept in setup_, so
 * connect(), connect_sensor() and use_cables_of() all share one reading. Within a session
 * connect() hands back the same model while all three links hold; otherwise it drops the run and
 * the model and builds both again. A failed connection becomes a BenchFailure that carries the
 * failing instrument's address.
 */
#include "cli/bench.h"

#include <iostream>

#include "bench_connection.h"
#include "cli/signals.h"
#include "errors.h"
#include "model.h"
#include "simulated/simulated_transport.h"
#include "touchstone_file.h"
#include "user_settings.h"

namespace cli {

Bench::Bench(const Invocation& in) : in_(in) {}

Bench::~Bench() = default;

Model& Bench::connect() {
    if (model_ && model_->is_if_connected() && model_->is_lo_connected() &&
        model_->is_xmu_connected())
        return *model_;
    // The run is made on the model, so it is dropped before that model is disconnected and
    // replaced.
    run_.reset();
    if (model_) model_->disconnect_all();
    const UserSettings remembered;  // read only: never saved here
    const BenchSetup none;
    // Without --setup a default BenchSetup stands in, so the same lookups below serve with or
    // without the option.
    const BenchSetup& setup = this->setup() ? *setup_ : none;
    if_ =
        resolve(in_.if_address, setup.if_address, remembered.if_ip_address(), BenchInstrument::IF);
    lo_ =
        resolve(in_.lo_address, setup.lo_address, remembered.lo_ip_address(), BenchInstrument::LO);
    xmu_ = resolve(in_.xmu_address, setup.xmu_address, remembered.xmu_ip_address(),
                   BenchInstrument::XMU);
    // The simulated instruments are installed before the model is made and connected.
    if (in_.debug.debug) install_simulated_bench(in_.debug);
    // Only the ports go into the model; the hosts are passed to connect_bench below.
    model_ = std::make_unique<Model>(if_.port, lo_.port, xmu_.port);
    use_exchange_threads(*model_);
    run_.emplace(*model_, "Session");
    model_->set_connect_trace(false);
    model_->set_link_timeout_ms(in_.timeout_ms);
    load_cables(*model_, in_, setup_ ? &*setup_ : nullptr);
    if (const auto failure = connect_bench(*model_, {if_.host, lo_.host, xmu_.host})) {
        // A connection that a stop signal broke off is stopped, not failed.
        StopSignals::check();
        // The failing instrument's resolved address goes into the failure, e.g. the LO's when the
        // LO did not answer.
        throw bench_failure(*failure, address(failure->instrument).text());
    }
    // The sensor is tried only after all three instruments have connected.
    connect_sensor();
    return *model_;
}

const std::optional<BenchSetup>& Bench::setup() {
    // If read_setup_file throws, setup_ stays empty and the next call reads the file again.
    if (in_.setup_path && !setup_) setup_ = read_setup_file(*in_.setup_path);
    return setup_;
}

void Bench::connect_sensor() {
    // --sensor takes precedence over the set-up's sensor; std::get relies on the set-up having
    // been checked when it was read.
    if (in_.sensor_address)
        sensor_ = *in_.sensor_address;
    else if (setup() && setup_->sensor_address)
        sensor_ = std::get<InstrumentAddress>(parse_instrument_address(*setup_->sensor_address));
    else
        return;
    // The port is set on the model before the host is connected.
    model_->set_sensor_port(sensor_.port);
    if (const auto failure = connect_power_sensor(*model_, sensor_.host)) {
        StopSignals::check();
        throw bench_failure(*failure, sensor_.text());
    }
}

void Bench::use_cables_of(const Invocation& line) {
    // Before connect() there is nothing to replace: connect() loads the cables itself.
    if (!model_) return;
    model_->clear_if_in_corrections();
    model_->clear_lo_in_corrections();
    model_->clear_xmu_out_corrections();
    model_->clear_output_correction();
    load_cables(*model_, in_, setup_ ? &*setup_ : nullptr);
    // The line's files are loaded after the session's, so where both name a cable the line's is
    // loaded last.
    load_cables(*model_, line);
}

void Bench::load_cables(Model& model, const Invocation& in, const BenchSetup* setup) {
    const BenchSetup none;
    const BenchSetup& also = setup ? *setup : none;
    // One record per cable binds its file to the model's loader and getter, so one loop handles
    // all three.
    struct Cable {
        const std::optional<std::string>& file;
        bool (Model::*load)(const std::string&);
        const TouchstoneFile* (Model::*correction)() const;
    };
    for (const Cable& cable :
         {Cable{in.if_cable ? in.if_cable : also.if_cable, &Model::load_if_in_corrections,
                &Model::if_in_corrections},
          Cable{in.lo_cable ? in.lo_cable : also.lo_cable, &Model::load_lo_in_corrections,
                &Model::lo_in_corrections},
          Cable{in.out_cable ? in.out_cable : also.out_cable, &Model::load_xmu_out_corrections,
                &Model::xmu_out_corrections}}) {
        if (!cable.file) continue;
        if (!(model.*cable.load)(*cable.file))
            throw TouchstoneError(
                model.last_correction_error().value_or("cannot load '" + *cable.file + "'"));
        const TouchstoneFile* loaded = (model.*cable.correction)();
        // An S21 warning does not stop the load: it is printed to standard error and the next
        // cable follows.
        if (const auto warning = loaded ? loaded->s21_warning() : std::nullopt)
            std::cerr << "xmu-ctl: warning: " << *cable.file << ": " << *warning << std::endl;
    }
    // The output correction follows the same precedence, but a failure throws
    // OutputCorrectionError instead.
    const auto& correction = in.output_correction ? in.output_correction : also.output_correction;
    if (correction && !model.load_output_correction(*correction))
        throw OutputCorrectionError(
            model.last_correction_error().value_or("cannot load '" + *correction + "'"));
}

BenchFailure Bench::bench_failure(const ConnectFailure& failure, const std::string& address) {
    using Cause = ConnectFailure::Cause;
    // Three causes get fixed names; any other cause keeps the kind the connection reported.
    const std::string kind = failure.cause == Cause::ADDRESS        ? "invalid-address"
                             : failure.cause == Cause::SAME_ADDRESS ? "same-address"
                             : failure.cause == Cause::ANSWER       ? "wrong-instrument"
                                                                    : failure.kind;
    return BenchFailure{failure.instrument, address, failure.message, kind, failure.reason};
}

InstrumentAddress Bench::resolve(const std::optional<InstrumentAddress>& given,
                                 const std::optional<std::string>& from_setup,
                                 const std::optional<std::string>& remembered,
                                 BenchInstrument instrument) const {
    if (given) return *given;
    if (from_setup) return std::get<InstrumentAddress>(parse_instrument_address(*from_setup));
    // An empty remembered address counts as none, and the lookup goes on to the simulated-bench
    // default or to the usage error.
    if (remembered && !remembered->empty()) {
        const auto parsed = parse_instrument_address(*remembered);
        if (const auto* why = std::get_if<std::string>(&parsed))
            throw UsageProblem{std::string("the remembered address of the ") +
                               instrument_name(instrument) + " is not one: " + *why + "; give --" +
                               lower(to_text(instrument))};
        return std::get<InstrumentAddress>(parsed);
    }
    const std::string name = lower(to_text(instrument));
    // The simulated bench answers at any address.
    if (in_.debug.debug) return InstrumentAddress{name, kDefaultPort};
    throw UsageProblem{std::string("no address for the ") + instrument_name(instrument) +
                       ": give --" + name + " HOST (the window remembers none)"};
}
}  // namespace cli
