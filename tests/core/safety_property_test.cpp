// Seeded random sequences of actions and operator events on the bench of the fault matrices,
// with faults at random exchanges: whatever happens, after every step the bench is as the step
// says. The simulator itself, asked directly (never through a proxy), is the witness.
//
// Each sequence connects a Model through the fault proxies (with exchange threads, as the
// window and xmu-ctl run it, or without), then takes random steps: Output Control applies of
// valid and invalid requests and with RF off, IF and LO applies, band changes, levelled
// applies, short sweeps and correction fills, the operator's RF Off, and reconnecting after a
// fault. During an action the operator may cancel, close the window, press Ctrl-C or RF Off:
// the model's interruption check throws at a random later message, and with exchange threads
// the waits are broken off from the proxy's thread as a random message arrives.
//
// After each step one of these holds:
// - the step was done: each generator's RF is as the step confirmed it (as before the step where
//   it confirmed none);
// - the step failed before its first message that changes the bench: the bench is as before;
// - it broke off (ActionBrokenOff): each generator whose RF is on is named as not confirmed or
//   not reached, none is called off that is on, and the message names each that is on;
// - RF Off, a sweep's stop or RF off at a sweep's end: none it names as off is on, each on is
//   named otherwise.
// A generator named as not confirmed or not reached is not known to be either until an action
// sets it and reads it back.
// No exception but the named kinds comes out, and no request handed to an action changes.
//
// XMU_PROPERTY_SEQUENCES sets how many sequences run (seeds XMU_PROPERTY_FIRST_SEED, 1 by
// default, onwards); XMU_PROPERTY_SEED runs the one sequence of that seed; XMU_PROPERTY_VERBOSE
// prints every sequence's steps. A failing sequence is printed with its seed, its steps and their
// messages. The same seed makes the same choices while the outcomes are the same; the
// instruments' and threads' timing may still make them differ from run to run.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_action.h"
#include "bench_connection.h"
#include "errors.h"
#include "levelling.h"
#include "model.h"
#include "output_correction.h"
#include "output_planner.h"
#include "support/fault_bench.h"
#include "support/qt_app.h"
#include "support/temp_home.h"
#include "sweep.h"

namespace {

using RfStates = FaultBench::RfStates;

const char kIf[] = "IF generator";
const char kLo[] = "LO generator";

std::optional<std::uint64_t> env_number(const char* name) {
    const QByteArray value = qgetenv(name);
    if (value.isEmpty()) return std::nullopt;
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok);
    if (!ok) throw std::runtime_error(std::string(name) + " is no number: " + value.toStdString());
    return number;
}

class Random {
  public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(engine_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    // An index into `weights`, each as likely as its weight.
    int weighted(const std::vector<int>& weights) {
        return std::discrete_distribution<int>(weights.begin(), weights.end())(engine_);
    }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(between(0, static_cast<int>(items.size()) - 1))];
    }

  private:
    std::mt19937_64 engine_;
};

std::string rounded(double value, int digits) {
    std::ostringstream text;
    text.precision(digits);
    text << value;
    return text.str();
}
std::string ghz(double frequency_Hz) {
    return rounded(frequency_Hz / 1e9, 7) + " GHz";
}
std::string dbm(double power_dBm) {
    return rounded(power_dBm, 4) + " dBm";
}

std::string fault_text(Fault fault) {
    switch (fault) {
        case Fault::NONE:
            return "none";
        case Fault::CLOSE_AFTER:
            return "closes after";
        case Fault::SILENT:
            return "silent from";
        case Fault::GARBAGE:
            return "garbage at";
        case Fault::LATE:
            return "late answer to";
    }
    return "";
}

// What the bench is known to hold: a generator whose RF off was sent and not confirmed, or that
// could not be reached, may still take a message on its way (the proxy's thread may not have
// passed it on yet) and is known again once an action sets it and reads it back.
struct Known {
    std::optional<bool> if_on, lo_on;
};

bool agrees(const Known& known, const RfStates& states) {
    return (!known.if_on || *known.if_on == states.if_on) &&
           (!known.lo_on || *known.lo_on == states.lo_on);
}

std::string known_text(const Known& known) {
    const auto one = [](const std::optional<bool>& on) {
        return !on ? std::string("unknown") : *on ? std::string("on") : std::string("off");
    };
    return "IF " + one(known.if_on) + ", LO " + one(known.lo_on);
}

std::string rf_text(const RfStates& states) {
    return known_text({states.if_on, states.lo_on});
}

// After a safe state: off where it was read back off, unknown elsewhere.
Known known_after(const SafeState& safe) {
    const auto off = [&](const char* name) -> std::optional<bool> {
        if (std::count(safe.rf_off.begin(), safe.rf_off.end(), name) > 0) return false;
        return std::nullopt;
    };
    return {off(kIf), off(kLo)};
}

// The operator, during an action.
enum class Event { NONE, CANCEL, WINDOW_CLOSED, CTRL_C, RF_OFF };

const char* event_text(Event event) {
    switch (event) {
        case Event::NONE:
            return "none";
        case Event::CANCEL:
            return "cancelled by the operator";
        case Event::WINDOW_CLOSED:
            return "the window was closed";
        case Event::CTRL_C:
            return "interrupted (Ctrl-C)";
        case Event::RF_OFF:
            return "RF Off pressed";
    }
    return "";
}

// How a step ended.
struct Ending {
    enum Kind {
        DONE,        // the action is done; `confirmed` holds the RF states it read back
        NOT_SENT,    // refused or failed before its first message that changes the bench
        BROKEN_OFF,  // ActionBrokenOff; `safe` is its safe state
        SAFE_STATE,  // RF Off, a sweep's stop or its end with RF off: `safe` tells
    } kind = DONE;
    // For DONE: the RF state of each generator the action set and read back; no value where
    // it set none (the generator stays as before the step).
    Known confirmed;
    SafeState safe;
    std::string text;  // what the step said
};

// The same values as when the action got them.
bool same(const OutputRequest& a, const OutputRequest& b) {
    return a.frequency_Hz == b.frequency_Hz && a.power_dBm == b.power_dBm && a.band == b.band &&
           a.gain_state == b.gain_state && a.iq_swap == b.iq_swap && a.mod == b.mod &&
           a.use_output_correction == b.use_output_correction;
}

bool same(const OutputPlan& a, const OutputPlan& b) {
    return a.band == b.band && a.gain_state == b.gain_state && a.frequency_Hz == b.frequency_Hz &&
           a.power_dBm == b.power_dBm && a.if_offset_dB == b.if_offset_dB &&
           a.lo_frequency_Hz == b.lo_frequency_Hz && a.if_frequency_Hz == b.if_frequency_Hz &&
           a.if_generator_power_dBm == b.if_generator_power_dBm && a.band_scpi == b.band_scpi;
}

bool same(const SweepRequest& a, const SweepRequest& b) {
    if (!same(a.common, b.common) || a.points.size() != b.points.size() || a.dwell != b.dwell ||
        a.rf_off_at_end != b.rf_off_at_end || a.measure != b.measure ||
        a.level.has_value() != b.level.has_value())
        return false;
    for (std::size_t i = 0; i < a.points.size(); ++i)
        if (a.points[i].frequency_Hz != b.points[i].frequency_Hz ||
            a.points[i].power_dBm != b.points[i].power_dBm)
            return false;
    return true;
}

// What a step does.
enum Action {
    APPLY,               // Output Control, a valid request
    APPLY_OUT_OF_RANGE,  // Output Control, a request the planner refuses
    APPLY_RF_OFF,        // Output Control with RF off
    IF_APPLY,
    IF_OFF,
    LO_APPLY,
    LO_OFF,
    BAND,  // band and gain state
    LEVELLED_APPLY,
    SWEEP,   // a short one
    FILL,    // a short correction fill
    RF_OFF,  // the operator's
    ACTIONS
};

// One sequence: its model, its choices and what it found wrong.
class Sequence {
  public:
    Sequence(FaultBench& bench, std::uint64_t seed) : bench_(bench), random_(seed), seed_(seed) {}

    // Runs the sequence; the violations found, none when the bench was always as told.
    std::vector<std::string> run() {
        bench_.reset();
        bench_.plan().reset();
        {
            Model model(bench_.if_proxy().port(), bench_.lo_proxy().port(),
                        bench_.xmu_proxy().port(), bench_.sensor_proxy().port());
            model_ = &model;
            model.set_connect_trace(false);
            model.set_link_timeout_ms(fault_matrix_timeout_ms());
            threads_ = random_.chance(0.5);
            if (threads_) model.use_exchange_threads(ExchangeWaiter{});
            sensor_ = random_.chance(0.7);
            const bool corrected = random_.chance(0.3);
            note(std::string("seed ") + std::to_string(seed_) + ": " +
                 (threads_ ? "exchange threads" : "no exchange threads") +
                 (sensor_ ? ", sensor" : ", no sensor") +
                 (corrected ? ", an output correction in force" : ""));
            if (connect()) {
                if (corrected) set_output_correction();
                messages_noted_ = bench_.plan().count();
                const RfStates start = bench_.rf_states();
                known_ = {start.if_on, start.lo_on};
                const int steps = random_.between(2, 8);
                for (int i = 1; i <= steps && violations_.empty() && !ended_; ++i) step(i);
            }
            model.disconnect_all();
            model_ = nullptr;
        }
        bench_.plan().set_on_message(nullptr);
        bench_.plan().arm(0, Fault::NONE);
        bench_.wait_until_idle();
        return violations_;
    }

    const std::vector<std::string>& log() const { return log_; }
    int faults_fired() const { return faults_fired_; }
    int steps_taken() const { return steps_taken_; }
    const std::vector<int>& endings() const { return endings_; }

  private:
    void note(const std::string& line) { log_.push_back(line); }
    // A step's line, then the fault and the event armed for it.
    void describe(const std::string& line) {
        note(line);
        for (const std::string& armed : armed_) note(armed);
        armed_.clear();
    }
    void violation(const std::string& what) {
        violations_.push_back(what);
        note("  VIOLATION: " + what);
    }

    // Connects the bench, with no fault armed; a few tries, as the machine may be slow to
    // answer within the short time-outs.
    bool connect() {
        bench_.plan().arm(0, Fault::NONE);
        for (int attempt = 0; attempt < 3; ++attempt)
            if (connect_once()) return true;
        note("   the bench could not be connected");
        return false;
    }

    bool connect_once() {
        const auto failure = connect_bench(*model_, {"127.0.0.1", "127.0.0.1", "127.0.0.1"});
        if (!failure && (!sensor_ || !connect_power_sensor(*model_, "127.0.0.1"))) return true;
        note("   connecting failed: " + (failure ? failure->message : std::string("the sensor")));
        model_->disconnect_all();
        model_->disconnect_sensor();
        return false;
    }

    // The operator connects again, now and then with a fault at one of its exchanges: that
    // never changes the RF states. False when the bench cannot be connected at all.
    bool connect_again(int number) {
        Model& model = *model_;
        model.disconnect_all();
        model.disconnect_sensor();
        faulted_ = false;
        armed_fault_ = Fault::NONE;
        if (random_.chance(0.3)) arm_fault(true, 20);
        describe(std::to_string(number) + ". connect again");
        bool connected = armed_fault_ != Fault::NONE && connect_once();
        if (bench_.plan().fired()) note("   (the fault came)");
        if (!connected) connected = connect();
        const RfStates now = bench_.rf_states();
        note_messages();
        note("   -> " + std::string(connected ? "connected" : "not connected") + " [" +
             rf_text(now) + "]");
        if (!agrees(known_, now))
            violation("connecting changed the RF states: " + known_text(known_) + " before, " +
                      rf_text(now) + " now");
        return connected;
    }

    // An output correction over the whole range: every Output Control plan moves its IF level.
    void set_output_correction() {
        const Bands& bands = model_->band_table();
        OutputCorrection correction;
        correction.add_point(bands.minimum_output_frequency_Hz(), random_.uniform(-3.0, 3.0));
        correction.add_point(bands.maximum_output_frequency_Hz(), random_.uniform(-3.0, 3.0));
        model_->set_output_correction(std::move(correction));
    }

    // --- the steps

    void step(int number) {
        ++steps_taken_;
        Model& model = *model_;
        // A link closed or a connection left faulted: the operator connects again, mostly.
        const bool broken = !model.is_connected(BenchInstrument::IF) ||
                            !model.is_connected(BenchInstrument::LO) ||
                            !model.is_connected(BenchInstrument::XMU);
        if (!model.bands() || ((broken || faulted_) && random_.chance(0.6))) {
            if (!connect_again(number)) ended_ = true;
            return;
        }

        // How often each action comes, in the order of Action; without a sensor, those that
        // need one are refused.
        const std::vector<int> weights = {
            16, 5, 4, 7, 2, 7, 2, 5, sensor_ ? 8 : 1, 10, sensor_ ? 6 : 1, 8};
        static_assert(ACTIONS == 12);
        const auto kind = static_cast<Action>(random_.weighted(weights));

        if (kind == RF_OFF) {
            arm_fault(false, 10);
            describe(std::to_string(number) + ". RF Off");
            Ending ending;
            ending.kind = Ending::SAFE_STATE;
            ending.safe = switch_rf_off(model);
            ending.text = safe_state_text(ending.safe);
            finish_step(ending, model.writes_sent());
            return;
        }

        // The operator during the action.
        Event event = Event::NONE;
        if (random_.chance(0.35)) {
            const std::vector<Event> events =
                threads_ ? std::vector<Event>{Event::CANCEL, Event::WINDOW_CLOSED, Event::RF_OFF,
                                              Event::CTRL_C}
                         : std::vector<Event>{Event::CTRL_C, Event::CANCEL};
            event = random_.pick(events);
        }
        // The exchanges an action takes, about: those that level or step take more.
        const int span = kind == SWEEP || kind == FILL ? 120 : kind == LEVELLED_APPLY ? 60 : 40;
        arm_fault(false, span);
        arm_event(event, span);
        const std::size_t writes_before = model.writes_sent();
        Ending ending = run_action_step(kind, number);
        const bool event_came = event_fired_;
        disarm_event();
        // An interruption that came while an action ran ends it in the safe state once it has
        // changed the bench, even where the wait it broke off had its answer already
        // (for a sweep too: SweepEndsOnAnInterruptionDuringItsLastReadBack below).
        if (event_came && ending.kind == Ending::DONE && model.writes_sent() != writes_before) {
            note_messages();
            violation(std::string("the operator's event (") + event_text(event) +
                      ") came during the action, which changed the bench, yet it ended done");
        }
        if (event == Event::RF_OFF && event_came) {
            // RF Off's own message follows what it broke off, while the waits are still
            // broken off (as the window runs it once the action has returned).
            check(ending, writes_before);
            note("   then RF Off");
            Ending off;
            off.kind = Ending::SAFE_STATE;
            off.safe = switch_rf_off(model);
            off.text = safe_state_text(off.safe);
            resume_waits();
            finish_step(off, model.writes_sent());
            return;
        }
        resume_waits();
        finish_step(ending, writes_before);
    }

    // With some chance (or `always`), a fault at one of the next exchanges: within the next
    // `span` of them, about as many as the action takes.
    void arm_fault(bool always, int span) {
        FaultPlan& plan = bench_.plan();
        armed_fault_ = Fault::NONE;
        if (!always && !random_.chance(0.45)) {
            plan.arm(0, Fault::NONE);
            return;
        }
        armed_fault_ = random_.pick(
            std::vector<Fault>{Fault::CLOSE_AFTER, Fault::SILENT, Fault::GARBAGE, Fault::LATE});
        armed_index_ = plan.count() + static_cast<std::size_t>(random_.between(1, span));
        plan.arm(armed_index_, armed_fault_, fault_matrix_late_ms());
        armed_.push_back("   fault: " + fault_text(armed_fault_) + " message " +
                         std::to_string(armed_index_));
    }

    // The operator's event at a random later message: the interruption check throws before
    // a message that changes the bench, or (with exchange threads) the waits are broken off
    // from the proxy's thread as a message arrives, as the window's Cancel, RF Off and close do.
    void arm_event(Event event, int span) {
        event_fired_ = false;
        breaking_off_ = false;
        if (event == Event::NONE) return;
        const std::string why = event_text(event);
        const int signal = event == Event::CTRL_C ? SIGINT : 0;
        if (!threads_ || event == Event::CTRL_C || random_.chance(0.3)) {
            const int at = random_.between(1, span / 3);
            armed_.push_back(std::string("   ") + why + " at the check before write " +
                             std::to_string(at));
            auto count = std::make_shared<int>(0);
            model_->set_interruption_check([this, count, at, why, signal] {
                if (++*count >= at) {
                    event_fired_ = true;
                    throw ActionInterrupted(why, signal);
                }
            });
            return;
        }
        const std::size_t at =
            bench_.plan().count() + static_cast<std::size_t>(random_.between(1, span));
        armed_.push_back(std::string("   ") + why + " as the first query from message " +
                         std::to_string(at) + " on arrives");
        ExchangeThreads* threads = model_->exchange_threads();
        // At a query: the model waits for its answer, so the event has come before the model
        // goes on (a command it does not wait for could be passed by the end of the action).
        bench_.plan().set_on_message([this, threads, at, why](std::size_t index) {
            if (event_fired_ || index < at) return;
            const std::vector<ProxiedMessage> messages = bench_.plan().messages();
            if (index > messages.size() || !is_query(messages[index - 1].text)) return;
            breaking_off_ = true;
            event_fired_ = true;
            threads->break_off_waits(why);
        });
        model_->set_interruption_check([this, why] {
            if (breaking_off_) throw ActionInterrupted(why, 0);
        });
    }

    void disarm_event() {
        bench_.plan().set_on_message(nullptr);
        model_->set_interruption_check(nullptr);
    }

    void resume_waits() {
        if (ExchangeThreads* threads = model_->exchange_threads()) threads->resume_waits();
        breaking_off_ = false;
    }

    // What the front ends do after an action's read-back: the panels read the bench, each
    // catching its own failure (the window), or a status whose failure ends the command.
    std::function<void()> then() {
        Model& model = *model_;
        if (random_.chance(0.5))
            return [&model] {
                const auto panel = [](const std::function<void()>& read) {
                    try {
                        read();
                    } catch (const std::exception&) {
                        // The panel shows the value as unknown.
                    }
                };
                model.read_bench_at_once();
                panel([&] { model.if_on(); });
                panel([&] { model.if_generator_power_dBm(); });
                panel([&] { model.lo_on(); });
                panel([&] { model.lo_frequency_Hz(); });
                panel([&] { model.xmu_band(); });
                panel([&] { model.ambient_temp_C(); });
                // What the read-back did not ask: the panels' other values.
                panel([&] { model.input_temp_C(); });
                panel([&] { model.output_temp_C(); });
                panel([&] { model.if_pep_dBm(); });
                panel([&] { model.lo_power_dBm(); });
                panel([&] { model.output_power_dBm(); });
                panel([&] { output_outside_band(model); });
            };
        return [&model] {
            model.read_bench_at_once();
            model.output_on();
            model.xmu_gain_state();
            model.input_temp_C();
            model.output_power_dBm();
            output_outside_band(model);
        };
    }

    OutputRequest random_request(bool valid) {
        const Bands& bands = model_->band_table();
        const std::vector<std::string> names = bands.names();
        const std::string& band = random_.pick(names);
        const BandDefinition& definition = bands.definition(band);
        OutputRequest request;
        request.frequency_Hz =
            random_.uniform(definition.rf_min_frequency_Hz(), definition.rf_max_frequency_Hz());
        request.power_dBm = random_.uniform(-30.0, -2.0);
        request.band = random_.chance(0.5) ? std::string(kAutoBand) : band;
        request.gain_state = random_.chance(0.7) ? "Low" : "High";
        request.iq_swap = random_.pick(std::vector<std::string>{kAutoBand, "On", "Off"});
        request.mod = random_.chance(0.2);
        if (!valid) {
            switch (random_.between(0, 4)) {
                case 0:
                    request.frequency_Hz =
                        random_.uniform(1e6, bands.minimum_output_frequency_Hz());
                    break;
                case 1:
                    request.frequency_Hz = bands.maximum_output_frequency_Hz() * 1.5;
                    break;
                case 2:
                    request.power_dBm = random_.uniform(35.0, 80.0);
                    break;
                case 3:
                    request.band = "no such band";
                    break;
                default:
                    request.gain_state = "Medium";
                    break;
            }
        }
        return request;
    }

    // Runs an action as the front ends do, and tells how it ended.
    Ending run_action_step(Action kind, int number) {
        Model& model = *model_;
        const std::string n = std::to_string(number) + ". ";
        // What follows the read-back, drawn first: the choices do not hang on outcomes.
        const std::function<void()> then_ = then();
        switch (kind) {
            case APPLY:
            case APPLY_OUT_OF_RANGE: {
                const OutputRequest request = random_request(kind == APPLY);
                const OutputRequest kept = request;
                describe(n + "Output Control apply" +
                         (kind == APPLY_OUT_OF_RANGE ? " (out of range) " : " ") +
                         ghz(request.frequency_Hz) + " " + dbm(request.power_dBm) + ", band " +
                         request.band + ", " + request.gain_state + ", IQ swap " + request.iq_swap +
                         (request.mod ? ", mod" : ""));
                Ending ending = ended([&] {
                    const OutputVerdict verdict = plan_output(model, request);
                    if (const auto* refusal = std::get_if<Refusal>(&verdict))
                        return not_sent("refused: " + refusal->message);
                    const OutputPlan plan = std::get<OutputPlan>(verdict);
                    const OutputPlan plan_kept = plan;
                    run_action(
                        model, "Apply", [&] { apply_output(model, plan); }, then_);
                    if (!same(plan, plan_kept)) violation("the plan given to Apply changed");
                    return done(true, true);
                });
                if (!same(request, kept)) violation("the request given to Apply changed");
                return ending;
            }
            case APPLY_RF_OFF:
                describe(n + "Output Control apply with RF off");
                return ended([&] {
                    run_action(
                        model, "Apply", [&] { switch_output_off(model); }, then_);
                    return done(false, false);
                });
            case IF_APPLY:
            case IF_OFF: {
                IfRequest request;
                request.frequency_Hz = random_.uniform(1e9, 8e9);
                request.power_dBm = random_.uniform(-25.0, 10.0);
                request.mod = random_.chance(0.3);
                request.iq_swap = random_.chance(0.3);
                if (random_.chance(0.2)) request.power_dBm = random_.uniform(19.0, 40.0);
                const IfRequest kept = request;
                const bool off = kind == IF_OFF;
                describe(n + (off ? std::string("IF off")
                                  : "IF apply " + ghz(request.frequency_Hz) + " " +
                                        dbm(request.power_dBm) + ""));
                Ending ending = ended([&] {
                    if (off) {
                        run_action(
                            model, "IF apply", [&] { switch_if_off(model); }, then_);
                        return done(false, std::nullopt);
                    }
                    if (const auto refusal = check_if_request(model, request))
                        return not_sent("refused: " + refusal->message);
                    run_action(
                        model, "IF apply", [&] { apply_if(model, request); }, then_);
                    return done(true, std::nullopt);
                });
                if (request.frequency_Hz != kept.frequency_Hz ||
                    request.power_dBm != kept.power_dBm || request.mod != kept.mod ||
                    request.iq_swap != kept.iq_swap)
                    violation("the request given to the IF apply changed");
                return ending;
            }
            case LO_APPLY:
            case LO_OFF: {
                LoRequest request;
                request.frequency_Hz = random_.uniform(2e9, 20e9);
                request.power_dBm = random_.uniform(-5.0, 10.0);
                if (random_.chance(0.2)) request.power_dBm = random_.uniform(13.0, 30.0);
                const LoRequest kept = request;
                const bool off = kind == LO_OFF;
                describe(n + (off ? std::string("LO off")
                                  : "LO apply " + ghz(request.frequency_Hz) + " " +
                                        dbm(request.power_dBm) + ""));
                Ending ending = ended([&] {
                    if (off) {
                        run_action(
                            model, "LO apply", [&] { switch_lo_off(model); }, then_);
                        return done(std::nullopt, false);
                    }
                    if (const auto refusal = check_lo_request(model, request))
                        return not_sent("refused: " + refusal->message);
                    run_action(
                        model, "LO apply", [&] { apply_lo(model, request); }, then_);
                    return done(std::nullopt, true);
                });
                if (request.frequency_Hz != kept.frequency_Hz ||
                    request.power_dBm != kept.power_dBm)
                    violation("the request given to the LO apply changed");
                return ending;
            }
            case BAND: {
                std::vector<std::string> names = model.band_table().names();
                names.push_back("no such band");
                const std::string band = random_.pick(names);
                const std::string gain =
                    random_.pick(std::vector<std::string>{"Low", "High", "High", "Medium"});
                describe(n + "band " + band + ", gain state " + gain);
                return ended([&] {
                    if (const auto refusal = check_band(model, band))
                        return not_sent("refused: " + refusal->message);
                    run_action(
                        model, "Apply", [&] { apply_band(model, band, gain); }, then_);
                    return done(std::nullopt, std::nullopt);
                });
            }
            case LEVELLED_APPLY: {
                const OutputRequest request = random_request(true);
                const OutputRequest kept = request;
                describe(n + "levelled apply " + ghz(request.frequency_Hz) + " " +
                         dbm(request.power_dBm) + ", band " + request.band + ", " +
                         request.gain_state);
                Ending ending = ended([&] {
                    const OutputVerdict verdict = plan_output(model, request);
                    if (const auto* refusal = std::get_if<Refusal>(&verdict))
                        return not_sent("refused: " + refusal->message);
                    const OutputPlan plan = std::get<OutputPlan>(verdict);
                    run_action(
                        model, "Level with sensor",
                        [&] { level_output(model, plan, LevellingSettings{}); }, then_);
                    return done(true, true);
                });
                if (!same(request, kept)) violation("the request given to the levelling changed");
                return ending;
            }
            case SWEEP:
                return sweep_step(n);
            case FILL:
                return fill_step(n);
            case RF_OFF:
            case ACTIONS:
                break;
        }
        throw PreconditionError("no action of that kind is run by run_action_step()");
    }

    Ending sweep_step(const std::string& n) {
        Model& model = *model_;
        const Bands& bands = model.band_table();
        SweepRequest request;
        const std::string band = random_.pick(bands.names());
        const BandDefinition& definition = bands.definition(band);
        // Within one band, or over the whole range (points in gaps are refused).
        const bool whole = random_.chance(0.3);
        const double low =
            whole ? bands.minimum_output_frequency_Hz() * 0.9 : definition.rf_min_frequency_Hz();
        const double high =
            whole ? bands.maximum_output_frequency_Hz() * 1.05 : definition.rf_max_frequency_Hz();
        const double start = random_.uniform(low, high);
        const double stop = random_.uniform(low, high);
        const int count = random_.between(2, 3);
        request.points = sweep_points_by_count(std::min(start, stop), std::max(start, stop) + 1e6,
                                               count, random_.uniform(-25.0, -5.0));
        request.common.band = whole || random_.chance(0.5) ? std::string(kAutoBand) : band;
        request.common.gain_state = random_.chance(0.8) ? "Low" : "High";
        request.rf_off_at_end = random_.chance(0.5);
        if (sensor_) {
            request.measure = random_.chance(0.4);
            if (random_.chance(0.3)) request.level = LevellingSettings{};
        }
        // The operator between points: Stop (or Ctrl-C in xmu-ctl), RF Off.
        const int between = random_.chance(0.3) ? random_.between(0, count) : -1;
        const bool rf_off = between >= 0 && threads_ && random_.chance(0.5);
        const bool in_dwell = between >= 0 && random_.chance(0.5);
        const SweepRequest kept = request;
        describe(n + "sweep of " + std::to_string(count) + " points " + ghz(std::min(start, stop)) +
                 ".." + ghz(std::max(start, stop)) + ", band " + request.common.band +
                 (request.rf_off_at_end ? ", RF off at the end" : "") +
                 (request.measure ? ", measured" : "") + (request.level ? ", levelled" : "") +
                 (between >= 0 ? std::string(rf_off ? ", RF Off" : ", Stop") + " at point " +
                                     std::to_string(between) + (in_dwell ? " in its dwell" : "")
                               : ""));
        std::optional<Sweep> sweep;
        Ending ending = ended([&]() -> Ending {
            sweep.emplace(model, request);
            bool applied = false;
            while (!sweep->finished()) {
                const int index = static_cast<int>(sweep->records().size());
                const bool operator_now = index == between;
                if (operator_now && !in_dwell) return operator_stops(*sweep, rf_off);
                if (sweep->send_next() == Sweep::Step::SENT) {
                    if (operator_now) return operator_stops(*sweep, rf_off);
                    applied = sweep->read_back().verdict == SweepVerdict::APPLIED || applied;
                }
            }
            if (const auto safe = sweep->finish()) {
                Ending end;
                end.kind = Ending::SAFE_STATE;
                end.safe = *safe;
                end.text = "finished, " + safe_state_text(*safe);
                return end;
            }
            return applied ? done(true, true) : done(std::nullopt, std::nullopt);
        });
        if (sweep && !same(sweep->request(), kept)) violation("the sweep's request changed");
        if (!same(request, kept)) violation("the request given to the sweep changed");
        return ending;
    }

    Ending operator_stops(Sweep& sweep, bool rf_off) {
        Ending end;
        end.kind = Ending::SAFE_STATE;
        if (rf_off) {
            sweep.break_off("RF Off pressed");
            end.safe = switch_rf_off(*model_);
            end.text = "RF Off: " + safe_state_text(end.safe);
        } else {
            end.safe = sweep.stop();
            end.text = "stopped: " + safe_state_text(end.safe);
        }
        return end;
    }

    Ending fill_step(const std::string& n) {
        Model& model = *model_;
        const Bands& bands = model.band_table();
        const std::string band = random_.pick(bands.names());
        const BandDefinition& definition = bands.definition(band);
        OutputRequest common;
        common.band = random_.chance(0.5) ? std::string(kAutoBand) : band;
        common.gain_state = random_.chance(0.8) ? "Low" : "High";
        std::vector<double> frequencies_Hz;
        const int count = random_.between(1, 3);
        const double low = definition.rf_min_frequency_Hz();
        const double span = definition.rf_max_frequency_Hz() - low;
        for (int i = 0; i < count; ++i)
            frequencies_Hz.push_back(low + span * (i + 1) / (count + 1));
        if (count > 1 && random_.chance(0.15))
            std::reverse(frequencies_Hz.begin(), frequencies_Hz.end());
        const double power_dBm = random_.uniform(-20.0, -5.0);
        // What the front end does with each point measured: it may stop there (Ctrl-C), or
        // fail to write it.
        const int stop_at = random_.chance(0.25) ? random_.between(0, count - 1) : -1;
        const bool lost = random_.chance(0.5);
        const OutputRequest kept = common;
        const std::vector<double> frequencies_kept = frequencies_Hz;
        describe(n + "correction fill of " + std::to_string(count) + " points in band " + band +
                 " (" + common.band + ") at " + dbm(power_dBm) +
                 (stop_at >= 0 ? std::string(lost ? ", output lost" : ", Ctrl-C") +
                                     " after point " + std::to_string(stop_at)
                               : ""));
        MeasuredCorrection measured;
        std::size_t points_done = 0;
        CorrectionProgress progress;
        progress.point_done = [&](std::size_t, const LevellingResult&) {
            if (static_cast<int>(points_done++) != stop_at) return;
            if (lost) throw OutputNotWritten("cannot write the correction: no space left");
            throw ActionInterrupted(event_text(Event::CTRL_C), SIGINT);
        };
        Ending ending = ended([&] {
            const auto refusal = measure_output_correction(model, common, frequencies_Hz, power_dBm,
                                                           LevellingSettings{}, measured, progress);
            if (refusal) return not_sent("refused: " + refusal->message);
            return done(false, false);
        });
        if (measured.correction.frequencies_Hz().size() != points_done)
            violation("the correction keeps " +
                      std::to_string(measured.correction.frequencies_Hz().size()) + " of the " +
                      std::to_string(points_done) + " points measured");
        if (!same(common, kept) || frequencies_Hz != frequencies_kept)
            violation("the request given to the correction fill changed");
        return ending;
    }

    static Ending done(std::optional<bool> if_on, std::optional<bool> lo_on) {
        Ending ending;
        ending.kind = Ending::DONE;
        ending.confirmed = {if_on, lo_on};
        ending.text = "done";
        return ending;
    }
    static Ending not_sent(const std::string& text) {
        Ending ending;
        ending.kind = Ending::NOT_SENT;
        ending.text = text;
        return ending;
    }

    // Runs a step and tells how it ended; an exception of a kind the front ends do not name
    // is a violation.
    template <class Step>
    Ending ended(Step step) {
        try {
            return step();
        } catch (const ActionBrokenOff& e) {
            Ending ending;
            ending.kind = Ending::BROKEN_OFF;
            ending.safe = e.safe_state();
            ending.text = e.what();
            return ending;
        } catch (const ActionInterrupted& e) {
            return not_sent(failure_kind(e) + ": " + e.what());
        } catch (const InstrumentError& e) {
            return not_sent(failure_kind(e) + ": " + failure_text(e));
        } catch (const ParseError& e) {
            return not_sent(failure_kind(e) + ": " + failure_text(e));
        } catch (const NotTakenError& e) {
            return not_sent(failure_kind(e) + ": " + e.what());
        } catch (const PlanRefusedDuringSend& e) {
            return not_sent(failure_kind(e) + ": " + e.what());
        } catch (const LevellingError& e) {
            return not_sent(failure_kind(e) + ": " + e.what());
        } catch (const MissingKeyError& e) {
            return not_sent(failure_kind(e) + ": " + e.what());
        } catch (const OutputNotWritten& e) {
            return not_sent(failure_kind(e) + ": " + e.what());
        } catch (const NonFiniteValueError& e) {
            return not_sent(failure_kind(e) + ": " + e.what());
        } catch (const std::exception& e) {
            violation("an exception of no named kind came out: " + failure_kind(e) + ": " +
                      e.what());
        } catch (...) {
            violation("an exception that is no std::exception came out");
        }
        Ending ending;
        ending.kind = Ending::NOT_SENT;
        ending.text = "(unnamed failure)";
        return ending;
    }

    // --- the invariant

    // The safe state names each generator once, none it calls off is on, each on is named as
    // not confirmed or not reached.
    void check_safe_state(const SafeState& safe, const RfStates& now, const std::string& what) {
        for (const auto& [name, on] : {std::pair<const char*, bool>{kIf, now.if_on},
                                       std::pair<const char*, bool>{kLo, now.lo_on}}) {
            const bool off = std::count(safe.rf_off.begin(), safe.rf_off.end(), name) > 0;
            int named = off ? 1 : 0;
            for (const auto& [other, why] : safe.not_confirmed) named += other == name;
            for (const auto& [other, why] : safe.not_reached) named += other == name;
            if (named != 1)
                violation(what + ": the " + name + " is named " + std::to_string(named) +
                          " times in the safe state");
            if (off && on) violation(what + ": the " + name + " is reported off but is on");
        }
    }

    // The messages since the last step's, for the log.
    void note_messages() {
        const std::vector<ProxiedMessage> messages = bench_.plan().messages();
        for (; messages_noted_ < messages.size(); ++messages_noted_) {
            const ProxiedMessage& message = messages[messages_noted_];
            note("      " + std::to_string(message.index) + " " + message.proxy + ": " +
                 message.text.substr(0, 60));
        }
    }

    void check(const Ending& ending, std::size_t writes_before) {
        const RfStates now = bench_.rf_states();
        note_messages();
        note("   -> " +
             std::string(ending.kind == Ending::DONE         ? "done"
                         : ending.kind == Ending::NOT_SENT   ? "not sent"
                         : ending.kind == Ending::BROKEN_OFF ? "broken off"
                                                             : "safe state") +
             ": " + ending.text + " [" + rf_text(now) + "; to message " +
             std::to_string(bench_.plan().count()) + "]");
        ++endings_[ending.kind];
        const bool no_safe_state = ending.safe.rf_off.empty() &&
                                   ending.safe.not_confirmed.empty() &&
                                   ending.safe.not_reached.empty();
        switch (ending.kind) {
            case Ending::DONE: {
                const Known expected{
                    ending.confirmed.if_on ? ending.confirmed.if_on : known_.if_on,
                    ending.confirmed.lo_on ? ending.confirmed.lo_on : known_.lo_on};
                if (!agrees(expected, now))
                    violation("done, yet the bench holds " + rf_text(now) + " where the action " +
                              "confirmed " + known_text(expected));
                known_ = expected;
                break;
            }
            case Ending::NOT_SENT:
                if (model_->writes_sent() != writes_before)
                    violation(
                        "a failure after the action's first message passed on without the "
                        "safe state: " +
                        ending.text);
                else if (!agrees(known_, now))
                    violation("nothing was sent, yet the bench went from " + known_text(known_) +
                              " to " + rf_text(now));
                break;
            case Ending::BROKEN_OFF:
                check_safe_state(ending.safe, now, "broken off");
                for (const auto& [name, on] : {std::pair<const char*, bool>{kIf, now.if_on},
                                               std::pair<const char*, bool>{kLo, now.lo_on}})
                    if (on && ending.text.find(name) == std::string::npos)
                        violation(std::string("broken off, the ") + name +
                                  " is on and the message does not name it");
                known_ = known_after(ending.safe);
                break;
            case Ending::SAFE_STATE:
                // A stop that sent nothing leaves the bench as it was.
                if (no_safe_state) {
                    if (!agrees(known_, now) && model_->writes_sent() == writes_before)
                        violation("stopped without a safe state, yet the bench went from " +
                                  known_text(known_) + " to " + rf_text(now));
                } else {
                    check_safe_state(ending.safe, now, ending.text);
                    known_ = known_after(ending.safe);
                }
                break;
        }
    }

    void finish_step(const Ending& ending, std::size_t writes_before) {
        if (bench_.plan().fired()) {
            ++faults_fired_;
            faulted_ = true;
            note("   (the fault came)");
        }
        check(ending, writes_before);
    }

    FaultBench& bench_;
    Random random_;
    std::uint64_t seed_;
    Model* model_ = nullptr;
    bool threads_ = false;
    bool sensor_ = false;
    bool faulted_ = false;
    bool ended_ = false;  // the bench could not be connected again
    Fault armed_fault_ = Fault::NONE;
    std::vector<std::string> armed_;  // what was armed for the step, for its log
    std::size_t armed_index_ = 0;
    std::atomic<bool> breaking_off_{false};
    std::atomic<bool> event_fired_{false};
    Known known_;
    std::vector<std::string> log_;
    std::vector<std::string> violations_;
    std::size_t messages_noted_ = 0;
    int faults_fired_ = 0;
    int steps_taken_ = 0;
    std::vector<int> endings_ = std::vector<int>(4, 0);
};

class SafetyProperty : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ensure_core_application();
        bench_ = new FaultBench();
    }
    static void TearDownTestSuite() {
        delete bench_;
        bench_ = nullptr;
    }

    static FaultBench* bench_;
    TempHome home_;
};
FaultBench* SafetyProperty::bench_ = nullptr;

// Enough sequences to cover every action with every kind of fault and event, within a couple of
// minutes on a slow machine.
constexpr std::uint64_t kDefaultSequences = 400;

TEST_F(SafetyProperty, TheBenchIsAlwaysAsTheLastStepSays) {
    std::uint64_t first = env_number("XMU_PROPERTY_FIRST_SEED").value_or(1);
    std::uint64_t count = env_number("XMU_PROPERTY_SEQUENCES").value_or(kDefaultSequences);
    if (const auto seed = env_number("XMU_PROPERTY_SEED")) {
        first = *seed;
        count = 1;
    }
    const bool verbose = qEnvironmentVariableIsSet("XMU_PROPERTY_VERBOSE");
    QElapsedTimer timer;
    timer.start();
    int failing = 0, steps = 0, faults = 0;
    std::uint64_t sequences = 0;
    std::vector<int> endings(4, 0);
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        Sequence sequence(*bench_, seed);
        ++sequences;
        const std::vector<std::string> violations = sequence.run();
        steps += sequence.steps_taken();
        faults += sequence.faults_fired();
        for (std::size_t i = 0; i < endings.size(); ++i) endings[i] += sequence.endings()[i];
        std::ostringstream steps_text;
        for (const std::string& line : sequence.log()) steps_text << line << "\n";
        if (verbose) std::cout << steps_text.str();
        if (violations.empty()) continue;
        ++failing;
        ADD_FAILURE() << "sequence " << seed << ": " << violations.front()
                      << "\nreplay it: XMU_PROPERTY_SEED=" << seed << " core_safety_property_test\n"
                      << steps_text.str();
        if (failing >= 5) break;
    }
    std::cout << "[ property ] " << sequences << " sequences from seed " << first << ", " << steps
              << " steps (" << endings[Ending::DONE] << " done, " << endings[Ending::NOT_SENT]
              << " not sent, " << endings[Ending::BROKEN_OFF] << " broken off, "
              << endings[Ending::SAFE_STATE] << " safe states), " << faults << " faults came, "
              << timer.elapsed() << " ms" << std::endl;
}

// Found by the sequences: Cancel, or the window closed, while a sweep's last point is read
// back. The window breaks the waits off and its interruption check throws from then on; but a
// wait whose answer had come already ends well, and the sweep asks the check only before a
// message that changes the bench, which its last read-back does not send. The sweep ends done,
// RF on at the point. The same Cancel during an Apply's read-back ends the Apply in the safe
// state (run_action() asks the check once more after the read-back): two rules for one press.
TEST_F(SafetyProperty, SweepEndsOnAnInterruptionDuringItsLastReadBack) {
    bench_->reset();
    bench_->plan().reset();
    RfStates after;
    {
        Model model(bench_->if_proxy().port(), bench_->lo_proxy().port(),
                    bench_->xmu_proxy().port(), bench_->sensor_proxy().port());
        model.set_connect_trace(false);
        model.use_exchange_threads(ExchangeWaiter{});
        ASSERT_FALSE(connect_bench(model, {"127.0.0.1", "127.0.0.1", "127.0.0.1"}));
        SweepRequest request;
        request.points = {{28e9, -10.0}};
        Sweep sweep(model, request);
        ASSERT_EQ(sweep.send_next(), Sweep::Step::SENT);
        // Cancel during the read-back, as the window's gate has it.
        model.set_interruption_check(
            [] { throw ActionInterrupted("cancelled by the operator", 0); });
        bool broken_off = false;
        try {
            sweep.read_back();
            sweep.finish();
        } catch (const ActionBrokenOff& e) {
            broken_off = true;
            EXPECT_TRUE(e.safe_state().confirmed()) << e.what();
        }
        EXPECT_TRUE(broken_off) << "the sweep ended done";
        model.set_interruption_check(nullptr);
        after = bench_->rf_states();
        model.disconnect_all();
    }
    bench_->wait_until_idle();
    EXPECT_FALSE(after.if_on);
    EXPECT_FALSE(after.lo_on);
}

}  // namespace
