#include "cli/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QProcess>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_action.h"
#include "bench_connection.h"
#include "cli/document.h"
#include "cli/report.h"
#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "factory_download.h"
#include "instrument/link_log.h"
#include "levelling.h"
#include "model.h"
#include "number_text.h"
#include "setup_file.h"
#include "simulated/recording_transport.h"
#include "simulated/simulated_transport.h"
#include "sweep.h"
#include "touchstone_file.h"
#include "unit_text.h"
#include "user_settings.h"

namespace cli {

namespace {

// A request that a check refused; nothing was set.
struct Refused {
    Refusal refusal;
};

// A failure of the bench: which instrument, at which address, and what went wrong.
struct BenchFailure {
    std::optional<BenchInstrument> instrument;
    std::string address;
    std::string message;  // as the window shows it, or the failure's own text
    std::string kind;     // failure_kind() of what failed underneath, or a name of its own
    std::string reason;   // its text, or ""
};

// A usage problem found only when the command runs (no address to use).
struct UsageProblem {
    std::string message;
};

// Sweep points that did not take their values (told in their rows).
struct NotTaken {};

std::string lower(const char* text) {
    std::string s(text);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// As failures name them, the converter said in full for a reader of standard error.
const char* instrument_name(BenchInstrument instrument) {
    return instrument == BenchInstrument::XMU ? "XMU converter" : bench_instrument_name(instrument);
}

// The bench as one command sees it: its addresses, the model, and the instrument each address
// belongs to.
class Bench {
  public:
    explicit Bench(const Invocation& in) : in_(in) {}

    // Resolves the addresses, prepares the simulated instruments and the cable corrections,
    // then connects by the window's rule. Throws UsageProblem, BenchFailure or std::exception.
    // Within a session, the links of an earlier command serve while all three hold.
    Model& connect() {
        if (model_ && model_->is_if_connected() && model_->is_lo_connected() &&
            model_->is_xmu_connected())
            return *model_;
        if (model_) model_->disconnect_all();
        const UserSettings remembered;  // read only: never saved here
        const BenchSetup none;
        const BenchSetup& setup = this->setup() ? *setup_ : none;
        if_ = resolve(in_.if_address, setup.if_address, remembered.if_ip_address(),
                      BenchInstrument::IF);
        lo_ = resolve(in_.lo_address, setup.lo_address, remembered.lo_ip_address(),
                      BenchInstrument::LO);
        xmu_ = resolve(in_.xmu_address, setup.xmu_address, remembered.xmu_ip_address(),
                       BenchInstrument::XMU);
        if (in_.debug.debug) install_simulated_bench(in_.debug);
        model_ = std::make_unique<Model>(if_.port, lo_.port, xmu_.port);
        model_->set_connect_trace(false);
        model_->set_link_timeout_ms(in_.timeout_ms);
        load_cables(*model_, in_, setup_ ? &*setup_ : nullptr);
        if (const auto failure = connect_bench(*model_, {if_.host, lo_.host, xmu_.host}))
            throw bench_failure(*failure, address(failure->instrument).text());
        connect_sensor();
        return *model_;
    }

    // The set-up --setup names, read and checked whole before anything is used of it; none
    // without the option.
    const std::optional<BenchSetup>& setup() {
        if (in_.setup_path && !setup_) setup_ = read_setup_file(*in_.setup_path);
        return setup_;
    }

    // A power sensor is given: by --sensor, or by the set-up.
    bool sensor_given() { return in_.sensor_address || (setup() && setup_->sensor_address); }

    // The power sensor, when one is given; a failure is the command's as for the bench.
    void connect_sensor() {
        if (in_.sensor_address)
            sensor_ = *in_.sensor_address;
        else if (setup() && setup_->sensor_address)
            sensor_ =
                std::get<InstrumentAddress>(parse_instrument_address(*setup_->sensor_address));
        else
            return;
        model_->set_sensor_port(sensor_.port);
        if (const auto failure = connect_power_sensor(*model_, sensor_.host))
            throw bench_failure(*failure, sensor_.text());
    }

    const InstrumentAddress& address(BenchInstrument instrument) const {
        return instrument == BenchInstrument::IF    ? if_
               : instrument == BenchInstrument::LO  ? lo_
               : instrument == BenchInstrument::XMU ? xmu_
                                                    : sensor_;
    }

    // The model once connect() has made it; null before.
    Model* model() const { return model_.get(); }
    const Invocation& invocation() const { return in_; }

    // A session's line brings its own cables, over the session's: nothing of an earlier line
    // stays in force.
    void use_cables_of(const Invocation& line) {
        if (!model_) return;
        model_->clear_if_in_corrections();
        model_->clear_lo_in_corrections();
        model_->clear_xmu_out_corrections();
        model_->clear_output_correction();
        load_cables(*model_, in_, setup_ ? &*setup_ : nullptr);
        load_cables(*model_, line);
    }

    // The cables given, each in place of the set-up's (when there is one).
    static void load_cables(Model& model, const Invocation& in, const BenchSetup* setup = nullptr) {
        const BenchSetup none;
        const BenchSetup& also = setup ? *setup : none;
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
            if (const auto warning = loaded ? loaded->s21_warning() : std::nullopt)
                std::cerr << "xmu-ctl: warning: " << *cable.file << ": " << *warning << std::endl;
        }
        if (in.output_correction && !model.load_output_correction(*in.output_correction))
            throw OutputCorrectionError(model.last_correction_error().value_or(
                "cannot load '" + *in.output_correction + "'"));
    }

  private:
    // A connection that failed, as the command reports it.
    static BenchFailure bench_failure(const ConnectFailure& failure, const std::string& address) {
        using Cause = ConnectFailure::Cause;
        const std::string kind = failure.cause == Cause::ADDRESS        ? "invalid-address"
                                 : failure.cause == Cause::SAME_ADDRESS ? "same-address"
                                 : failure.cause == Cause::ANSWER       ? "wrong-instrument"
                                                                        : failure.kind;
        return BenchFailure{failure.instrument, address, failure.message, kind, failure.reason};
    }

    // The address given, else the set-up's, else the one the window remembers (as typed
    // there, its port included).
    InstrumentAddress resolve(const std::optional<InstrumentAddress>& given,
                              const std::optional<std::string>& from_setup,
                              const std::optional<std::string>& remembered,
                              BenchInstrument instrument) const {
        if (given) return *given;
        if (from_setup) return std::get<InstrumentAddress>(parse_instrument_address(*from_setup));
        if (remembered && !remembered->empty()) {
            const auto parsed = parse_instrument_address(*remembered);
            if (const auto* why = std::get_if<std::string>(&parsed))
                throw UsageProblem{std::string("the remembered address of the ") +
                                   instrument_name(instrument) + " is not one: " + *why +
                                   "; give --" + lower(to_text(instrument))};
            return std::get<InstrumentAddress>(parsed);
        }
        const std::string name = lower(to_text(instrument));
        // The simulated bench answers at any address.
        if (in_.debug.debug) return InstrumentAddress{name, kDefaultPort};
        throw UsageProblem{std::string("no address for the ") + instrument_name(instrument) +
                           ": give --" + name + " HOST (the window remembers none)"};
    }

    const Invocation& in_;
    std::optional<BenchSetup> setup_;
    InstrumentAddress if_, lo_, xmu_, sensor_;
    std::unique_ptr<Model> model_;
};

void refuse_if(const std::optional<Refusal>& refusal) {
    if (refusal) throw Refused{*refusal};
}

// Warnings of an action that was done: "Output 118 GHz lies outside band 1 (20–24 GHz)".
void add_warning(Node& doc, const std::string& warning) {
    const Node* existing = doc.find("warnings");
    Node warnings = existing ? *existing : Node::list();
    warnings.append(warning);
    doc.set("warnings", warnings);
}

// A warning in the document and on standard error.
void warn(Node& doc, std::ostream& err, const std::vector<std::string>& warnings) {
    for (const auto& warning : warnings) {
        add_warning(doc, warning);
        err << "xmu-ctl: warning: " << warning << std::endl;
    }
}

// Set directly, the generators or the converter's band may put the output outside its band.
bool sets_the_bench_directly(const Invocation& in) {
    return !in.rf_off &&
           (in.command == Command::IF || in.command == Command::LO || in.command == Command::BAND);
}

// "Output Control"'s Apply, for apply and its dry run alike: the output off, or the request
// checked and, when the checks pass, sent. Gives the refusal; nothing is sent then.
std::optional<Refusal> request_output(
    Model& model, const Invocation& in, Node& doc, std::ostream& err,
    const std::function<void()>& then = [] {}) {
    if (in.rf_off) {
        run_action(
            model, "Apply", [&] { switch_output_off(model); }, then);
        doc.set("rf_off", true);
        return std::nullopt;
    }
    const OutputVerdict verdict = plan_output(model, in.output);
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) return *refusal;
    const auto& plan = std::get<OutputPlan>(verdict);
    doc.set("plan", plan_node(plan));
    OutputPlan sent;
    std::optional<LevellingResult> levelled;
    run_action(
        model, "Apply",
        [&] {
            if (in.level_with_sensor) {
                levelled = level_output(model, plan, in.levelling);
                sent = levelled->plan;
            } else {
                sent = apply_output(model, plan);
            }
        },
        [&] {
            warn(doc, err, sent.warnings);
            then();
        });
    if (levelled) doc.set("levelling", levelling_node(*levelled));
    return std::nullopt;
}

// The work of each command that drives the bench. An action runs `then` (the status) within
// its read-back's update cycle, so the status reuses what the read-back asked.
void do_bench_work(const Invocation& in, Bench& bench, Model& model, Node& doc, std::ostream& err,
                   const std::function<void()>& then) {
    std::vector<std::string> warnings;
    const auto warn_then = [&] {
        warn(doc, err, warnings);
        then();
    };
    switch (in.command) {
        case Command::STATUS:
            break;
        case Command::APPLY:
            refuse_if(request_output(model, in, doc, err, then));
            break;
        case Command::IF:
            if (in.rf_off) {
                run_action(
                    model, "IF apply", [&] { switch_if_off(model); }, then);
                doc.set("rf_off", true);
            } else {
                refuse_if(check_if_request(model, in.if_request));
                run_action(
                    model, "IF apply", [&] { warnings = apply_if(model, in.if_request); },
                    warn_then);
            }
            break;
        case Command::LO:
            if (in.rf_off) {
                run_action(
                    model, "LO apply", [&] { switch_lo_off(model); }, then);
                doc.set("rf_off", true);
            } else {
                refuse_if(check_lo_request(model, in.lo_request));
                run_action(
                    model, "LO apply", [&] { warnings = apply_lo(model, in.lo_request); },
                    warn_then);
            }
            break;
        case Command::BAND:
            refuse_if(check_band(model, in.output.band));
            run_action(
                model, "Band apply",
                [&] { apply_band(model, in.output.band, in.output.gain_state); }, then);
            break;
        case Command::PRESET:
            run_action(
                model, "Preset",
                [&] {
                    if (in.preset_target == PresetTarget::IF)
                        model.preset_if();
                    else if (in.preset_target == PresetTarget::LO)
                        model.preset_lo();
                    else
                        model.preset_xmu();
                },
                then);
            break;
        case Command::CARRIER_LEAKAGE: {
            bool adjusted = false;
            run_action(
                model, "Carrier leakage adjustment",
                [&] { adjusted = model.if_adjust_iq_modulator_current_frequency(); }, then);
            if (!adjusted)
                throw BenchFailure{BenchInstrument::IF, bench.address(BenchInstrument::IF).text(),
                                   "the IF generator reports that the carrier leakage adjustment "
                                   "failed",
                                   "adjustment-failed", ""};
            doc.set("adjusted", true);
            break;
        }
        case Command::DOWNLOAD_CAL: {
            const QString folder =
                QDir(QString::fromStdString(in.path))
                    .filePath(QString::fromStdString(factory_data_folder_name(model)));
            std::vector<std::string> written;
            std::string why;
            doc.set("folder", folder.toStdString());
            if (const auto error = download_factory_data(model, folder, &written, &why))
                throw std::runtime_error(shown_message(*error) + " (folder '" +
                                         folder.toStdString() + "')" +
                                         (why.empty() ? "" : ": " + why));
            doc.set("files", Node::list_of(written));
            break;
        }
        case Command::PLAN:
        case Command::CAL:
        case Command::S21:
        case Command::SWEEP:
        case Command::RUN:
        case Command::CORRECTION:
            break;
    }
}

// The dry run: the same checks and sends against a simulated converter made from the factory
// data file, every message recorded.
void plan(const Invocation& in, Node& doc, std::ostream& err) {
    CommandLineSettings converter = in.debug;
    converter.no_factory_cal = false;
    converter.factory_cal_file = in.path;
    set_simulated_converter(converter);
    const RecordedSimulatedBench recorded;
    Model model;
    model.set_connect_trace(false);
    const std::optional<BenchSetup> setup =
        in.setup_path ? std::optional<BenchSetup>(read_setup_file(*in.setup_path)) : std::nullopt;
    Bench::load_cables(model, in, setup ? &*setup : nullptr);
    if (const auto failure = connect_bench(model, {"if", "lo", "xmu"}))
        throw std::runtime_error("the simulated bench does not connect: " +
                                 shown_message(failure->message) + " " + failure->reason);
    recorded.record()->clear();

    doc.set("verdict", "applied");  // first in the document, as the outcome reads
    const std::optional<Refusal> refusal = request_output(model, in, doc, err);
    if (refusal) doc.set("verdict", "refused");
    // "<instrument> <message>", as xmu-bench-sim --record writes what it receives.
    Node messages = Node::list();
    for (const std::string& line : recorded.record()->sent_messages()) {
        const auto colon = line.find(": ");
        messages.append(
            line.substr(0, colon) + " " +
            LinkLog::describe(QByteArray::fromStdString(line.substr(colon + 2))).toStdString());
    }
    doc.set("messages", messages);
    model.disconnect_all();
    if (refusal) throw Refused{*refusal};
}

void cal(const Invocation& in, Node& doc) {
    const FactoryCalFile file(in.debug.serial_no, read_factory_cal_file(in.path));
    doc.set("file", in.path);
    const Node summary = factory_data_node(file);
    for (const auto& [key, value] : summary.fields()) doc.set(key, value);
}

void s21(const Invocation& in, Node& doc) {
    TouchstoneFile cable;
    if (!cable.load_from_file(in.path))
        throw TouchstoneError(cable.last_error().value_or("cannot load '" + in.path + "'"));
    const Node points = s21_node(cable, in.frequencies_Hz);
    for (const auto& [key, value] : points.fields()) doc.set(key, value);
}

Node error_node(const std::string& kind, const std::optional<BenchInstrument>& instrument,
                const std::string& address, const std::string& message, const std::string& reason) {
    return Node::record()
        .set("kind", kind)
        .set("instrument", instrument ? Node(lower(to_text(*instrument))) : Node())
        .set("address", instrument ? Node(address) : Node())
        .set("message", shown_message(message))
        .set("reason", reason.empty() ? Node() : Node(reason));
}

// A usage error, as a line of a session tells it: {"kind": "usage", "message": ..., the rest
// null}.
Node usage_error_node(const std::string& message) {
    return error_node("usage", std::nullopt, "", message, "");
}

// The instrument a failure happened at, as the failure itself says.
std::optional<BenchInstrument> instrument_of(const FailureSite& site) {
    for (const auto instrument :
         {BenchInstrument::IF, BenchInstrument::LO, BenchInstrument::XMU, BenchInstrument::Sensor})
        if (site.instrument == bench_instrument_name(instrument)) return instrument;
    return std::nullopt;
}

// Where a failure happened, as the failure itself says; an empty site when it does not know.
FailureSite site_of(const std::exception& e) {
    const auto* sited = dynamic_cast<const SitedFailure*>(&e);
    return sited ? sited->site() : FailureSite{};
}

// The signal that asked the program to stop, 0 while none has. Set from the signal handlers.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int signal_number) {
    g_stop_signal = signal_number;
}

// "interrupted (Ctrl-C)", ...
std::string stop_text(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "interrupted (Ctrl-C)";
        case SIGHUP:
            return "stopped: the terminal hung up";
        default:
            return "stopped by a termination signal";
    }
}

// Ctrl-C, a termination signal and a hang-up stop a command between two messages instead of
// killing it, so that it can leave the bench safe; the defaults come back when the command
// ends. They interrupt a wait for input (no restart), so that a session waiting for its next
// line stops too. A reader that has gone (a closed pipe) makes writes fail rather than end the
// program with RF on.
class StopSignals {
  public:
    StopSignals() {
        g_stop_signal = 0;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previous_pipe_);
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
        sigaction(SIGPIPE, &previous_pipe_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static int received() { return g_stop_signal; }
    static void check() {
        if (const int signal_number = g_stop_signal)
            throw ActionInterrupted(stop_text(signal_number), signal_number);
    }

  private:
    static constexpr std::size_t kCount = 3;
    static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[kCount] {};
    struct sigaction previous_pipe_ {};
};

int status_of_signal(int signal_number) {
    return 128 + signal_number;
}

// The safe state generator by generator: "rf_switched_off" (read back off), "not_confirmed"
// (off sent, not read back off) and "not_reached" (RF state unknown).
Node safe_state_node(const SafeState& safe) {
    const auto with_reasons = [](const std::vector<std::pair<std::string, std::string>>& list) {
        Node node = Node::list();
        for (const auto& [name, why] : list)
            node.append(Node::record().set("instrument", name).set("reason", why));
        return node;
    };
    return Node::record()
        .set("rf_switched_off", Node::list_of(safe.rf_off))
        .set("not_confirmed", with_reasons(safe.not_confirmed))
        .set("not_reached", with_reasons(safe.not_reached))
        .set("text", safe_state_text(safe));
}

// --- sweep ----------------------------------------------------------------------------------

Node read_back_node(const SweepReadBack& read) {
    return Node::record()
        .set("if_rf_on", read.if_rf_on)
        .set("if_frequency_Hz", read.if_frequency_Hz)
        .set("if_level_dBm", read.if_generator_power_dBm)
        .set("lo_rf_on", read.lo_rf_on)
        .set("lo_frequency_Hz", read.lo_frequency_Hz)
        .set("lo_level_dBm", read.lo_generator_power_dBm)
        .set("band", read.band_scpi)
        .set("gain_state", read.gain_state_scpi);
}

// A point's document; within a session, with the session line that asked for the sweep.
Node sweep_record_node(const SweepRecord& r, const std::optional<int>& session_line) {
    Node node = Node::record();
    if (session_line) node.set("line", *session_line);
    return node.set("index", r.index)
        .set("time_s", r.time_s)
        .set("frequency_Hz", r.frequency_Hz)
        .set("level_dBm", r.power_dBm)
        .set("verdict", to_text(r.verdict))
        .set("message", r.message.empty() ? Node() : Node(r.message))
        .set("band", r.band)
        .set("lo_frequency_Hz", r.lo_frequency_Hz)
        .set("if_frequency_Hz", r.if_frequency_Hz)
        .set("if_level_sent_dBm", r.if_generator_power_dBm)
        .set("xmu_gain_dB", r.xmu_gain_dB)
        .set("ambient_temp_C", r.ambient_temp_C)
        .set("output_estimate_dBm", r.output_estimate_dBm)
        .set("read_back", r.read_back ? read_back_node(*r.read_back) : Node())
        .set("not_taken", Node::list_of(r.not_taken))
        .set("warnings", Node::list_of(r.warnings))
        .set("measured_dBm", r.measured_dBm)
        .set("levelling_steps", r.levelling_steps ? Node(*r.levelling_steps) : Node());
}

// A sweep's progress on standard error: a bar redrawn in place on a terminal, a line per point
// otherwise (a log, a pipe).
class Progress {
  public:
    Progress(std::ostream& err, std::size_t total)
        : err_(err), total_(total), terminal_(&err == &std::cerr && ::isatty(STDERR_FILENO)) {}
    ~Progress() { end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void show(const SweepRecord& r) {
        const std::string point = std::to_string(r.index + 1) + "/" + std::to_string(total_);
        std::string what = shown_quantity(r.frequency_Hz, Unit::Hz) + " " +
                           shown_quantity(r.power_dBm, Unit::dBm) + " " + to_text(r.verdict);
        if (!terminal_) {
            err_ << "xmu-ctl: sweep point " << point << ": " << what;
            if (!r.message.empty()) err_ << ": " << r.message;
            for (const auto& warning : r.warnings) err_ << "; warning: " << warning;
            err_ << std::endl;
            return;
        }
        constexpr std::size_t kWidth = 30;
        const std::size_t filled = total_ ? (r.index + 1) * kWidth / total_ : kWidth;
        std::string line = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') +
                           "] " + point + " " + what;
        const std::size_t length = line.size();
        if (length < last_length_) line += std::string(last_length_ - length, ' ');
        last_length_ = length;
        err_ << line << std::flush;
        drawn_ = true;
    }
    void end() {
        if (drawn_) err_ << std::endl;
        drawn_ = false;
    }

  private:
    std::ostream& err_;
    std::size_t total_;
    bool terminal_;
    bool drawn_ = false;
    std::size_t last_length_ = 0;
};

// Waits a dwell in short slices, so that Ctrl-C ends it at once.
void wait_dwell(std::chrono::milliseconds dwell) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + dwell;
    while (StopSignals::received() == 0) {
        const auto now = Clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
    }
}

// The sweep: a row per point as it goes, flushed at once, so that a sweep that breaks off keeps
// its rows. Ctrl-C stops it after the point under way, with RF off; so does a row that cannot
// be written.
void sweep(const Invocation& in, SweepRequest request, Model& model, Node& doc, std::ostream& out,
           std::ostream& err) {
    std::ofstream file;
    std::ostream* rows = &out;
    std::string rows_name = "standard output";
    if (in.output_path) {
        errno = 0;
        file.open(*in.output_path, std::ios::binary | std::ios::trunc);
        // The system's reason: no such folder, permission denied, ...
        if (!file)
            throw std::runtime_error("cannot write '" + *in.output_path +
                                     "': " + (errno ? std::strerror(errno) : "cannot be opened"));
        rows = &file;
        rows_name = "'" + *in.output_path + "'";
        doc.set("output", *in.output_path);
    }
    // Within a session, standard output carries the lines' documents: a rows file is CSV.
    const bool json_rows = in.json && !(in.session_line && in.output_path);
    const auto write_out = [&](const std::string& text) {
        errno = 0;
        *rows << text;
        rows->flush();
        if (!*rows)
            throw OutputNotWritten("cannot write the rows to " + rows_name +
                                   (errno ? std::string(": ") + std::strerror(errno) : ""));
    };
    const bool measured = request.measure || request.level;
    if (!json_rows) write_out(sweep_csv_header(measured) + '\n');

    // The sweep stops between points, never within one: the rows stay whole.
    model.set_interruption_check(nullptr);
    const std::chrono::milliseconds dwell = request.dwell;
    Sweep sweep(model, std::move(request));
    Progress progress(err, sweep.size());
    // Each row is taken from the sweep as it is written: a long sweep holds none of them.
    auto write_rows = [&] {
        for (const SweepRecord& r : sweep.take_records()) {
            write_out(json_rows ? json_line(sweep_record_node(r, in.session_line))
                                : sweep_csv_row(r, measured) + '\n');
            progress.show(r);
        }
    };
    auto counts = [&] {
        const SweepCounts counts = sweep.counts();
        doc.set("points", sweep.size());
        doc.set("applied", counts.applied);
        doc.set("refused", counts.refused);
        doc.set("not_taken", counts.not_taken);
        return counts;
    };
    // Rows that can still be written are; a failure to write them is not told over the one
    // that ended the sweep.
    const auto keep_rows = [&] {
        try {
            write_rows();
        } catch (const OutputNotWritten&) {
        }
    };
    try {
        while (!sweep.finished() && StopSignals::received() == 0) {
            if (sweep.send_next() == Sweep::Step::SENT) {
                wait_dwell(dwell);
                sweep.read_back();
            }
            write_rows();
        }
    } catch (const OutputNotWritten& lost) {
        progress.end();
        counts();
        const bool changed = sweep.changed_bench();
        const SafeState safe = changed ? sweep.stop() : SafeState{};
        if (changed) throw ActionBrokenOff("Sweep", lost, safe);
        throw;
    } catch (...) {
        keep_rows();
        progress.end();
        counts();
        throw;
    }
    if (const int signal_number = StopSignals::received()) {
        const bool changed = sweep.changed_bench();
        const SafeState safe = sweep.stop();
        keep_rows();
        progress.end();
        counts();
        const ActionInterrupted stop(stop_text(signal_number), signal_number);
        if (changed) throw ActionBrokenOff("Sweep", stop, safe);
        throw stop;
    }
    progress.end();
    if (const auto safe = sweep.finish()) {
        doc.set("safe_state", safe_state_node(*safe));
        // RF off at the end is part of the sweep: a generator not read back off fails it.
        if (!safe->confirmed()) {
            counts();
            throw BenchFailure{std::nullopt, "",
                               "RF off at the end was not confirmed: " + safe_state_text(*safe),
                               "rf-off-not-confirmed", ""};
        }
    }
    const SweepCounts done = counts();
    if (done.not_taken > 0) {
        doc.set("result", "failed");
        throw NotTaken{};
    }
    if (done.applied == 0 && done.refused > 0) doc.set("result", "refused");
}

// The commands that read the power sensor.
bool needs_sensor(const Invocation& in) {
    return in.level_with_sensor || in.command == Command::CORRECTION ||
           (in.command == Command::SWEEP && in.sweep.measure);
}

// "correction fill": an output correction measured point by point with the sensor, saved. The
// points go into the document as they are measured, so a file that cannot be written loses
// none of them.
void correction_fill(const Invocation& in, Model& model, Node& doc, std::ostream& err) {
    std::vector<double> frequencies_Hz;
    for (const SweepPoint& point : in.sweep.points) frequencies_Hz.push_back(point.frequency_Hz);
    const double power_dBm = in.sweep.points.empty() ? 0.0 : in.sweep.points.front().power_dBm;
    model.set_interruption_check(&StopSignals::check);
    Node points = Node::list();
    Progress progress(err, frequencies_Hz.size());
    CorrectionVerdict verdict;
    try {
        verdict = measure_output_correction(
            model, in.sweep.common, frequencies_Hz, power_dBm, in.levelling,
            [&](std::size_t index, const LevellingResult& levelled) {
                points.append(Node::record()
                                  .set("frequency_Hz", frequencies_Hz[index])
                                  .set("correction_dB", levelled.plan.if_offset_dB)
                                  .set("measured_dBm", levelled.measured_dBm)
                                  .set("steps", static_cast<long long>(levelled.steps.size())));
                SweepRecord shown;
                shown.index = index;
                shown.frequency_Hz = frequencies_Hz[index];
                shown.power_dBm = power_dBm;
                shown.verdict = SweepVerdict::APPLIED;
                progress.show(shown);
                StopSignals::check();
            });
    } catch (...) {
        doc.set("points", points);
        throw;
    }
    doc.set("points", points);
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) throw Refused{*refusal};
    const auto& measured = std::get<MeasuredCorrection>(verdict);
    if (const auto skipped = skipped_points_warning(measured)) warn(doc, err, {*skipped});
    doc.set("output", *in.output_path);
    measured.correction.save(*in.output_path);
}

// --- one command ------------------------------------------------------------------------------

// download-cal's folder is there, before any instrument is touched; else the system's reason
// ("No such file or directory", "Not a directory").
void check_folder(const std::string& path) {
    struct stat info {};
    const int error = ::stat(path.c_str(), &info) != 0 ? errno
                      : S_ISDIR(info.st_mode)          ? 0
                                                       : ENOTDIR;
    if (error)
        throw std::runtime_error("cannot save in the folder '" + path +
                                 "': " + std::strerror(error));
}

// The converter's gain cannot be corrected without its factory data (unreadable, or without
// gain records): a command that plans an output fails then, unless the operator accepts an
// uncorrected output (a warning then).
void check_factory_data(const Invocation& in, const Bench& bench, Model& model, Node& doc,
                        std::ostream& err) {
    const bool plans_output = (in.command == Command::APPLY && !in.rf_off) ||
                              in.command == Command::SWEEP || in.command == Command::CORRECTION;
    if (!plans_output || model.xmu_corrections()) return;
    const auto& unread = model.xmu_factory_data_problem();
    const std::string problem =
        "the converter's gain cannot be corrected: its factory data " +
        (unread ? "could not be read (" + *unread + ")" : std::string("hold no gain records"));
    if (!in.accept_no_factory_data)
        throw BenchFailure{BenchInstrument::XMU, bench.address(BenchInstrument::XMU).text(),
                           problem + " (give --accept-no-factory-data to plan without it)",
                           "factory-data", unread.value_or("")};
    const std::string warning =
        problem + "; planned with no gain correction, the output level is not calibrated";
    add_warning(doc, warning);
    err << "xmu-ctl: warning: " << warning << std::endl;
}

// The status a failure ends with: what the bench was left in, as far as it can still be read.
void status_after_failure(Bench& bench, Node& doc, std::ostream& err) {
    Model* model = bench.model();
    if (!model) return;
    try {
        doc.set("status", status_node(*model));
    } catch (const std::exception& e) {
        doc.set("status", Node());
        err << "xmu-ctl: the bench could not be read back: " << failure_text(e) << std::endl;
    }
}

// Runs one command on the bench (connected on first need, kept for the next command of a
// session) and fills its document; gives the exit status. Every failure ends here. An
// interruption once the bench has been changed (by this command or an earlier line of the
// session) leaves it in the safe state.
int execute(const Invocation& in, Bench& bench, Node& doc, std::ostream& out, std::ostream& err) {
    doc.set("command", to_text(in.command));
    doc.set("result", "done");
    int status = 0;
    const auto broken_off = [&](const ActionBrokenOff& broken) {
        status = broken.signal_number() ? status_of_signal(*broken.signal_number())
                 : broken.refused()     ? 3
                 : broken.instrument_failure() || broken.output_lost() ? 4
                                                                       : 1;
        doc.set("result", broken.signal_number() ? "interrupted" : "failed");
        doc.set("error", error_node(broken.category(), instrument_of(broken.site()),
                                    broken.site().address, broken.what(), broken.cause()));
        doc.set("safe_state", safe_state_node(broken.safe_state()));
        if (!broken.not_taken().empty()) doc.set("not_taken", Node::list_of(broken.not_taken()));
        err << "xmu-ctl: " << broken.what() << std::endl;
        status_after_failure(bench, doc, err);
    };
    try {
        switch (in.command) {
            case Command::PLAN:
                plan(in, doc, err);
                break;
            case Command::CAL:
                cal(in, doc);
                break;
            case Command::S21:
                s21(in, doc);
                break;
            case Command::RUN:
                throw PreconditionError("a session is run by session(), not as a command");
            default: {
                if (in.command == Command::DOWNLOAD_CAL) check_folder(in.path);
                // A list file is read whole before any instrument is touched.
                SweepRequest sweep_request = in.sweep;
                if (in.command == Command::SWEEP && !in.path.empty())
                    sweep_request.points = read_sweep_points_file(in.path);
                if (needs_sensor(in) && !in.sensor_address && !bench.sensor_given())
                    throw UsageProblem{
                        std::string(to_text(in.command)) +
                        (in.command == Command::CORRECTION ? " fill"
                         : in.command == Command::SWEEP && in.sweep.measure && !in.sweep.level
                             ? " --measure"
                             : " --level-with-sensor") +
                        " needs a power sensor: give --sensor HOST[:PORT] or a set-up with "
                        "sensor_ip_address"};
                StopSignals::check();
                Model& model = bench.connect();
                // A line of a session brings its own cables.
                if (in.session_line) bench.use_cables_of(in);
                check_factory_data(in, bench, model, doc, err);
                if (in.command == Command::CORRECTION) {
                    correction_fill(in, model, doc, err);
                    break;
                }
                if (in.command == Command::SWEEP) {
                    sweep(in, std::move(sweep_request), model, doc, out, err);
                    const int refused = doc.find("result")->text() == "refused";
                    return refused ? 3 : 0;
                }
                model.set_interruption_check(&StopSignals::check);
                bool shown = false;
                const auto show_status = [&] {
                    shown = true;
                    if (in.command == Command::DOWNLOAD_CAL) return;
                    doc.set("status", status_node(model));
                    if (sets_the_bench_directly(in))
                        if (const auto outside = output_outside_band(model))
                            warn(doc, err, {*outside});
                };
                do_bench_work(in, bench, model, doc, err, show_status);
                if (!shown) {
                    Model::UpdateCycle cycle(model);
                    show_status();
                }
                // A stop that came after the last message still leaves no changed bench on.
                StopSignals::check();
            }
        }
    } catch (const UsageProblem& problem) {
        err << "xmu-ctl: " << problem.message << std::endl;
        doc.set("result", "usage");
        doc.set("error", usage_error_node(problem.message));
        return 2;
    } catch (const NotTaken&) {
        err << "xmu-ctl: some points did not take their values; see their rows" << std::endl;
        return 4;
    } catch (const Refused& refused) {
        status = 3;
        doc.set("result", "refused");
        doc.set("refusal", refusal_node(refused.refusal, in.json));
        err << "xmu-ctl: refused: " << shown_message(refused.refusal.message);
        if (refused.refusal.suggested)
            err << " (suggested: " << suggested_text(refused.refusal) << ")";
        err << std::endl;
    } catch (const ActionBrokenOff& broken) {
        broken_off(broken);
    } catch (const BenchFailure& f) {
        status = 4;
        doc.set("result", "failed");
        const std::string message = shown_message(f.message);
        doc.set("error", error_node(f.kind, f.instrument, f.address, message, f.reason));
        err << "xmu-ctl: ";
        if (f.instrument) err << instrument_name(*f.instrument) << " at " << f.address << ": ";
        err << message;
        // A connect failure's message names the address and the cause already ("Error
        // connecting to IF 10.0.0.1:5025: connection refused"), or is the cause itself
        // ("Cannot resolve 'if-host'").
        if (!f.reason.empty() && message.find(f.address) == std::string::npos &&
            message.find(f.reason) == std::string::npos)
            err << ": " << f.reason;
        err << std::endl;
    } catch (const ActionInterrupted& stop) {
        // Stopped before this command's first message; an earlier line of the session may
        // have left RF on all the same.
        if (Model* model = bench.model(); model && model->writes_sent() > 0) {
            broken_off(ActionBrokenOff(to_text(in.command), stop, make_bench_safe(*model)));
        } else {
            status = status_of_signal(stop.signal_number());
            doc.set("result", "interrupted");
            doc.set("error", error_node(failure_category(stop), std::nullopt, "", stop.what(), ""));
            err << "xmu-ctl: " << stop.what() << "; nothing was changed on the bench" << std::endl;
        }
    } catch (const std::exception& e) {
        const bool instrument_failure = dynamic_cast<const InstrumentError*>(&e) != nullptr ||
                                        dynamic_cast<const OutputNotWritten*>(&e) != nullptr;
        status = instrument_failure ? 4 : 1;
        const FailureSite site = site_of(e);
        const auto instrument = instrument_of(site);
        const std::string address = instrument ? site.address : "";
        doc.set("result", "failed");
        doc.set("error",
                error_node(failure_category(e), instrument, address, failure_text(e), e.what()));
        err << "xmu-ctl: " << failure_text(e) << std::endl;
    }
    return status;
}

// Reads one line of a session as the command line would, within the session's bench.
std::optional<Invocation> session_line(const std::string& line, Node& doc, int& status) {
    const QStringList words = QProcess::splitCommand(QString::fromStdString(line));
    if (!words.isEmpty()) doc.set("command", words.first().toStdString());
    const ParseOutcome parsed = parse_arguments(QStringList{QStringLiteral("xmu-ctl")} + words);
    std::string problem;
    if (!parsed.invocation) {
        status = parsed.exit_status;
        if (status == 0) {
            // --help or --version: the text is the line's outcome.
            doc.set("result", "done");
            doc.set("message", parsed.message);
            return std::nullopt;
        }
        problem = parsed.error.empty() ? parsed.message : parsed.error;
    } else if (names_the_bench(*parsed.invocation)) {
        problem = "a session line takes no address, no --setup and no --debug: give them to run";
    } else if (parsed.invocation->trace) {
        problem = "a session line takes no --trace: give it to run";
    } else if (parsed.invocation->command == Command::RUN) {
        problem = "a session cannot run another session";
    }
    if (problem.empty()) return parsed.invocation;
    // Every usage error of a line has one shape, that of a usage problem found as it runs.
    status = 2;
    doc.set("result", "usage");
    doc.set("error", usage_error_node(problem));
    return std::nullopt;
}

// A session's lines, from a file or standard input. Waiting for the next line is no hiding
// place from Ctrl-C: the wait ends on a stop signal (no value then), as it does at the end of
// the input.
class ScriptLines {
  public:
    explicit ScriptLines(const std::string& path) {
        if (path == "-") return;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        owned_ = fd_ >= 0;
    }
    ~ScriptLines() {
        if (owned_) ::close(fd_);
    }
    ScriptLines(const ScriptLines&) = delete;
    ScriptLines& operator=(const ScriptLines&) = delete;

    bool is_open() const { return fd_ >= 0; }

    std::optional<std::string> next() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (ended_) {
                if (buffer_.empty()) return std::nullopt;
                return std::exchange(buffer_, std::string());
            }
            if (StopSignals::received()) return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0)
                buffer_.append(chunk, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                ended_ = true;  // the end, or input that cannot be read any more
        }
    }

  private:
    int fd_ = STDIN_FILENO;
    bool owned_ = false;
    bool ended_ = false;
    std::string buffer_;
};

// "run FILE|-": each line a command over the same links, one JSON document per line on
// standard output, flushed at once. Gives the status of the first line that failed, 0 when none
// did; Ctrl-C ends the session after the command under way. However the session ends (its
// input's end, a stop signal, a line that failed with --stop-on-error), a bench that it changed
// is left in the safe state, told in a last document ("command":"end").
int session(const Invocation& in, std::ostream& out, std::ostream& err) {
    ScriptLines script(in.path);
    if (!script.is_open()) {
        err << "xmu-ctl: cannot read '" << in.path << "': " << std::strerror(errno) << std::endl;
        return 1;
    }
    Bench bench(in);
    int first_failure = 0;
    int number = 0;
    const auto print = [&](const Node& doc) {
        out << json_line(doc) << std::flush;
        return static_cast<bool>(out);
    };
    bool output_lost = false;
    while (StopSignals::received() == 0) {
        const std::optional<std::string> line = script.next();
        if (!line) break;
        ++number;
        const auto first = line->find_first_not_of(" \t\r");
        if (first == std::string::npos || (*line)[first] == '#') continue;
        Node doc = Node::record();
        doc.set("line", number);
        int status = 0;
        if (auto line_in = session_line(*line, doc, status)) {
            line_in->json = true;  // a session speaks JSON
            line_in->session_line = number;
            line_in->timeout_ms = in.timeout_ms;
            status = execute(*line_in, bench, doc, out, err);
        }
        if (!print(doc)) {
            output_lost = true;
            break;
        }
        if (status != 0 && first_failure == 0) first_failure = status;
        if (status != 0 && in.stop_on_error) break;
    }
    const int signal_number = StopSignals::received();
    if (Model* model = bench.model()) {
        if (model->writes_sent() > 0) {
            const SafeState safe = make_bench_safe(*model);
            Node end = Node::record();
            end.set("command", "end");
            end.set("result", safe.confirmed() ? "done" : "failed");
            end.set("why", signal_number ? stop_text(signal_number)
                           : output_lost ? std::string("standard output cannot be written")
                                         : std::string("end of the session"));
            end.set("safe_state", safe_state_node(safe));
            err << "xmu-ctl: session ended (" << end.find("why")->text()
                << "): " << safe_state_text(safe) << std::endl;
            if (!output_lost) print(end);
            if (!safe.confirmed() && first_failure == 0) first_failure = 4;
        }
        model->disconnect_all();
    }
    if (signal_number) return status_of_signal(signal_number);
    if (output_lost && first_failure == 0) return 4;
    return first_failure;
}

}  // namespace

int run(const Invocation& in, std::ostream& out, std::ostream& err) {
    if (in.trace)
        LinkLog::set_trace_sink([&err](const QByteArray& line) {
            err << line.toStdString() << '\n' << std::flush;
        });
    const StopSignals stop_signals;
    int status = 0;
    if (in.command == Command::RUN) {
        status = session(in, out, err);
    } else {
        Node doc = Node::record();
        Bench bench(in);
        status = execute(in, bench, doc, out, err);
        if (status == 2) {
            // A usage problem is told on standard error alone.
        } else if (in.command == Command::SWEEP && in.json) {
            out << json_line(doc) << std::flush;
        } else if (in.command == Command::SWEEP && !in.output_path) {
            // The rows hold standard output; the summary goes beside the progress (a sweep
            // that never began has told its failure already).
            if (doc.find("points"))
                err << "xmu-ctl: sweep " << doc.find("result")->text() << ": "
                    << doc.find("applied")->integer() << " of " << doc.find("points")->integer()
                    << " points applied, " << doc.find("refused")->integer() << " refused"
                    << std::endl;
        } else if (in.json) {
            out << json_text(doc) << std::flush;
        } else if (status == 0 || status == 3 || in.command == Command::SWEEP) {
            out << readable_text(doc) << std::flush;
        }
        Model* model = bench.model();
        // A result that cannot be written is not done: what it set goes off again.
        if (!out && status == 0 && model && model->writes_sent() > 0) {
            const SafeState safe = make_bench_safe(*model);
            err << "xmu-ctl: standard output cannot be written: " << safe_state_text(safe)
                << std::endl;
            status = 4;
        }
        if (model) model->disconnect_all();
    }
    LinkLog::set_trace_sink(nullptr);
    return status;
}

}  // namespace cli
