#include "cli/commands.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "bench_action.h"
#include "bench_connection.h"
#include "cli/document.h"
#include "cli/report.h"
#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "factory_download.h"
#include "instrument/link_log.h"
#include "model.h"
#include "number_text.h"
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
        if_ = resolve(in_.if_address, remembered.if_ip_address(), BenchInstrument::IF);
        lo_ = resolve(in_.lo_address, remembered.lo_ip_address(), BenchInstrument::LO);
        xmu_ = resolve(in_.xmu_address, remembered.xmu_ip_address(), BenchInstrument::XMU);
        if (in_.debug.debug) install_simulated_bench(in_.debug);
        model_ = std::make_unique<Model>(if_.port, lo_.port, xmu_.port);
        model_->set_connect_trace(false);
        load_cables(*model_, in_);
        if (const auto failure = connect_bench(*model_, {if_.host, lo_.host, xmu_.host})) {
            using Cause = ConnectFailure::Cause;
            const std::string kind = failure->cause == Cause::ADDRESS        ? "invalid-address"
                                     : failure->cause == Cause::SAME_ADDRESS ? "same-address"
                                     : failure->cause == Cause::ANSWER       ? "wrong-instrument"
                                                                             : failure->kind;
            throw BenchFailure{failure->instrument, address(failure->instrument).text(),
                               failure->message, kind, failure->reason};
        }
        return *model_;
    }

    const InstrumentAddress& address(BenchInstrument instrument) const {
        return instrument == BenchInstrument::IF   ? if_
               : instrument == BenchInstrument::LO ? lo_
                                                   : xmu_;
    }

    // The model once connect() has made it; null before.
    Model* model() const { return model_.get(); }
    const Invocation& invocation() const { return in_; }

    static void load_cables(Model& model, const Invocation& in) {
        struct Cable {
            const std::optional<std::string>& file;
            bool (Model::*load)(const std::string&);
            const TouchstoneFile* (Model::*correction)() const;
        };
        for (const Cable& cable :
             {Cable{in.if_cable, &Model::load_if_in_corrections, &Model::if_in_corrections},
              Cable{in.lo_cable, &Model::load_lo_in_corrections, &Model::lo_in_corrections},
              Cable{in.out_cable, &Model::load_xmu_out_corrections, &Model::xmu_out_corrections}}) {
            if (!cable.file) continue;
            if (!(model.*cable.load)(*cable.file))
                throw TouchstoneError(
                    model.last_correction_error().value_or("cannot load '" + *cable.file + "'"));
            const TouchstoneFile* loaded = (model.*cable.correction)();
            if (const auto warning = loaded ? loaded->s21_warning() : std::nullopt)
                std::cerr << "xmu-ctl: warning: " << *cable.file << ": " << *warning << std::endl;
        }
    }

  private:
    InstrumentAddress resolve(const std::optional<InstrumentAddress>& given,
                              const std::optional<std::string>& remembered,
                              BenchInstrument instrument) const {
        if (given) return *given;
        if (remembered && !remembered->empty()) return InstrumentAddress{*remembered, kDefaultPort};
        const std::string name = lower(to_text(instrument));
        // The simulated bench answers at any address.
        if (in_.debug.debug) return InstrumentAddress{name, kDefaultPort};
        throw UsageProblem{std::string("no address for the ") + instrument_name(instrument) +
                           ": give --" + name + " HOST (the window remembers none)"};
    }

    const Invocation& in_;
    InstrumentAddress if_, lo_, xmu_;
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

// Set directly, the generators or the converter's band may put the output outside its band.
bool sets_the_bench_directly(const Invocation& in) {
    return !in.rf_off &&
           (in.command == Command::IF || in.command == Command::LO || in.command == Command::BAND);
}

// "Output Control"'s Apply, for apply and its dry run alike: the output off, or the request
// checked and, when the checks pass, sent. Gives the refusal; nothing is sent then.
std::optional<Refusal> request_output(Model& model, const Invocation& in, Node& doc) {
    if (in.rf_off) {
        run_action(model, "Apply", [&] { switch_output_off(model); });
        doc.set("rf_off", true);
        return std::nullopt;
    }
    const OutputVerdict verdict = plan_output(model, in.output);
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) return *refusal;
    const auto& plan = std::get<OutputPlan>(verdict);
    doc.set("plan", plan_node(plan));
    run_action(model, "Apply", [&] { apply_output(model, plan); });
    return std::nullopt;
}

// The work of each command that drives the bench; the status is read back afterwards.
void do_bench_work(const Invocation& in, Bench& bench, Model& model, Node& doc) {
    switch (in.command) {
        case Command::STATUS:
            break;
        case Command::APPLY:
            refuse_if(request_output(model, in, doc));
            break;
        case Command::IF:
            if (in.rf_off) {
                run_action(model, "IF apply", [&] { switch_if_off(model); });
                doc.set("rf_off", true);
            } else {
                refuse_if(check_if_request(model, in.if_request));
                run_action(model, "IF apply", [&] { apply_if(model, in.if_request); });
            }
            break;
        case Command::LO:
            if (in.rf_off) {
                run_action(model, "LO apply", [&] { switch_lo_off(model); });
                doc.set("rf_off", true);
            } else {
                refuse_if(check_lo_request(model, in.lo_request));
                run_action(model, "LO apply", [&] { apply_lo(model, in.lo_request); });
            }
            break;
        case Command::BAND:
            refuse_if(check_band(model, in.output.band));
            run_action(model, "Band apply",
                       [&] { apply_band(model, in.output.band, in.output.gain_state); });
            break;
        case Command::PRESET:
            if (in.preset_target == PresetTarget::IF)
                model.preset_if();
            else if (in.preset_target == PresetTarget::LO)
                model.preset_lo();
            else
                model.preset_xmu();
            break;
        case Command::CARRIER_LEAKAGE: {
            bool adjusted = false;
            run_action(model, "Carrier leakage adjustment",
                       [&] { adjusted = model.if_adjust_iq_modulator_current_frequency(); });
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
            doc.set("folder", folder.toStdString());
            if (const auto error = download_factory_data(model, folder, &written))
                throw std::runtime_error(shown_message(*error, false) + " (folder '" +
                                         folder.toStdString() + "')");
            Node files = Node::list();
            for (const auto& file : written) files.append(file);
            doc.set("files", files);
            break;
        }
        case Command::PLAN:
        case Command::CAL:
        case Command::S21:
        case Command::SWEEP:
        case Command::RUN:
            break;
    }
}

// The dry run: the same checks and sends against a simulated converter made from the factory
// data file, every message recorded.
void plan(const Invocation& in, Node& doc) {
    CommandLineSettings converter = in.debug;
    converter.no_factory_cal = false;
    converter.factory_cal_file = in.path;
    set_simulated_converter(converter);
    const RecordedSimulatedBench recorded;
    Model model;
    model.set_connect_trace(false);
    Bench::load_cables(model, in);
    if (const auto failure = connect_bench(model, {"if", "lo", "xmu"}))
        throw std::runtime_error("the simulated bench does not connect: " +
                                 shown_message(failure->message, false) + " " + failure->reason);
    recorded.record()->clear();

    doc.set("verdict", "applied");  // first in the document, as the outcome reads
    const std::optional<Refusal> refusal = request_output(model, in, doc);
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
        .set("message", message)
        .set("reason", reason.empty() ? Node() : Node(reason));
}

// The instrument a failure happened at, as the failure itself says.
std::optional<BenchInstrument> instrument_of(const FailureSite& site) {
    for (const auto instrument : {BenchInstrument::IF, BenchInstrument::LO, BenchInstrument::XMU})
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

// Ctrl-C and a termination signal stop a command between two messages instead of killing it,
// so that it can leave the bench safe; the defaults come back when the command ends.
class StopSignals {
  public:
    StopSignals() {
        g_stop_signal = 0;
        previous_int_ = std::signal(SIGINT, on_stop_signal);
        previous_term_ = std::signal(SIGTERM, on_stop_signal);
    }
    ~StopSignals() {
        std::signal(SIGINT, previous_int_);
        std::signal(SIGTERM, previous_term_);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static int received() { return g_stop_signal; }
    static void check() {
        if (const int signal_number = g_stop_signal)
            throw ActionInterrupted(signal_number == SIGINT ? "interrupted (Ctrl-C)"
                                                            : "stopped by a termination signal",
                                    signal_number);
    }

  private:
    void (*previous_int_)(int) = nullptr;
    void (*previous_term_)(int) = nullptr;
};

int status_of_signal(int signal_number) {
    return 128 + signal_number;
}

Node safe_state_node(const SafeState& safe) {
    Node rf_off = Node::list();
    for (const auto& name : safe.rf_off) rf_off.append(name);
    Node not_reached = Node::list();
    for (const auto& [name, why] : safe.not_reached)
        not_reached.append(Node::record().set("instrument", name).set("reason", why));
    return Node::record().set("rf_switched_off", rf_off).set("not_reached", not_reached);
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

Node sweep_record_node(const SweepRecord& r) {
    Node not_taken = Node::list();
    for (const auto& text : r.not_taken) not_taken.append(text);
    return Node::record()
        .set("index", r.index)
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
        .set("not_taken", not_taken);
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
// its rows. Ctrl-C stops it after the point under way, with RF off.
void sweep(const Invocation& in, const SweepRequest& request, Model& model, Node& doc,
           std::ostream& out, std::ostream& err) {
    std::ofstream file;
    std::ostream* rows = &out;
    if (in.output_path) {
        file.open(*in.output_path, std::ios::binary | std::ios::trunc);
        if (!file) throw std::runtime_error("cannot write '" + *in.output_path + "'");
        rows = &file;
        doc.set("output", *in.output_path);
    }
    if (!in.json) *rows << sweep_csv_header() << '\n' << std::flush;

    // The sweep stops between points, never within one: the rows stay whole.
    model.set_interruption_check(nullptr);
    Sweep sweep(model, request);
    Progress progress(err, sweep.size());
    std::size_t written = 0;
    auto write_rows = [&] {
        for (; written < sweep.records().size(); ++written) {
            const SweepRecord& r = sweep.records()[written];
            *rows << (in.json ? json_line(sweep_record_node(r)) : sweep_csv_row(r) + '\n');
            rows->flush();
            progress.show(r);
        }
    };
    auto counts = [&] {
        const SweepCounts counts = count_sweep(sweep.records());
        doc.set("points", sweep.size());
        doc.set("applied", counts.applied);
        doc.set("refused", counts.refused);
        doc.set("not_taken", counts.not_taken);
        return counts;
    };
    try {
        while (!sweep.finished() && StopSignals::received() == 0) {
            if (sweep.send_next() == Sweep::Step::SENT) {
                wait_dwell(request.dwell);
                sweep.read_back();
            }
            write_rows();
        }
    } catch (...) {
        write_rows();
        progress.end();
        counts();
        throw;
    }
    if (const int signal_number = StopSignals::received()) {
        const bool changed = sweep.changed_bench();
        const SafeState safe = sweep.stop();
        write_rows();
        progress.end();
        counts();
        const ActionInterrupted stop(
            signal_number == SIGINT ? "interrupted (Ctrl-C)" : "stopped by a termination signal",
            signal_number);
        if (changed) throw ActionBrokenOff("Sweep", stop, safe);
        throw stop;
    }
    progress.end();
    if (const auto safe = sweep.finish()) doc.set("safe_state", safe_state_node(*safe));
    const SweepCounts done = counts();
    if (done.not_taken > 0) {
        doc.set("result", "failed");
        throw NotTaken{};
    }
    if (done.applied == 0 && done.refused > 0) doc.set("result", "refused");
}

// --- one command ------------------------------------------------------------------------------

// Runs one command on the bench (connected on first need, kept for the next command of a
// session) and fills its document; gives the exit status. Every failure ends here.
int execute(const Invocation& in, Bench& bench, Node& doc, std::ostream& out, std::ostream& err) {
    doc.set("command", to_text(in.command));
    doc.set("result", "done");
    int status = 0;
    try {
        switch (in.command) {
            case Command::PLAN:
                plan(in, doc);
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
                if (in.command == Command::DOWNLOAD_CAL &&
                    !QFileInfo(QString::fromStdString(in.path)).isDir())
                    throw std::runtime_error("'" + in.path + "' is not a folder");
                // A list file is read whole before any instrument is touched.
                SweepRequest sweep_request = in.sweep;
                if (in.command == Command::SWEEP && !in.path.empty())
                    sweep_request.points = read_sweep_points_file(in.path);
                Model& model = bench.connect();
                // A command of a session may bring cables of its own.
                if (&in != &bench.invocation()) Bench::load_cables(model, in);
                if (in.command == Command::SWEEP) {
                    sweep(in, sweep_request, model, doc, out, err);
                    const int refused = doc.find("result")->text() == "refused";
                    return refused ? 3 : 0;
                }
                model.set_interruption_check(&StopSignals::check);
                do_bench_work(in, bench, model, doc);
                // A stop that came after the last message still leaves no changed bench on.
                if (const int signal_number = StopSignals::received(); signal_number != 0) {
                    const ActionInterrupted stop("interrupted", signal_number);
                    if (model.writes_sent() > 0)
                        throw ActionBrokenOff(to_text(in.command), stop, make_bench_safe(model));
                    throw stop;
                }
                if (in.command != Command::DOWNLOAD_CAL) {
                    // The read-back compares what this cycle reads with what was sent.
                    Model::UpdateCycle cycle(model);
                    doc.set("status", status_node(model));
                    if (sets_the_bench_directly(in))
                        if (const auto outside = output_outside_band(model)) {
                            add_warning(doc, *outside);
                            err << "xmu-ctl: warning: " << *outside << std::endl;
                        }
                    const auto mismatches = model.read_back_mismatches();
                    if (!mismatches.empty()) {
                        Node list = Node::list();
                        for (const auto& mismatch : mismatches) {
                            list.append(mismatch);
                            err << "xmu-ctl: " << mismatch << std::endl;
                        }
                        doc.set("not_taken", list);
                        doc.set("result", "failed");
                        status = 4;
                    }
                }
            }
        }
    } catch (const UsageProblem& problem) {
        err << "xmu-ctl: " << problem.message << std::endl;
        doc.set("result", "usage");
        doc.set("error", error_node("usage", std::nullopt, "", problem.message, ""));
        return 2;
    } catch (const NotTaken&) {
        err << "xmu-ctl: some points did not take their values; see their rows" << std::endl;
        return 4;
    } catch (const Refused& refused) {
        status = 3;
        doc.set("result", "refused");
        doc.set("refusal", refusal_node(refused.refusal, in.json));
        err << "xmu-ctl: refused: " << shown_message(refused.refusal.message, false);
        if (refused.refusal.suggested)
            err << " (suggested: " << number_text(*refused.refusal.suggested) << ")";
        err << std::endl;
    } catch (const ActionBrokenOff& broken) {
        status = broken.signal_number()        ? status_of_signal(*broken.signal_number())
                 : broken.refused()            ? 3
                 : broken.instrument_failure() ? 4
                                               : 1;
        doc.set("result", broken.signal_number() ? "interrupted" : "failed");
        doc.set("error", error_node(broken.category(), instrument_of(broken.site()),
                                    broken.site().address, broken.what(), broken.cause()));
        doc.set("safe_state", safe_state_node(broken.safe_state()));
        err << "xmu-ctl: " << broken.what() << std::endl;
        // What the bench holds now, as far as it can still be read; the failure is told above.
        if (Model* model = bench.model()) {
            try {
                doc.set("status", status_node(*model));
            } catch (const std::exception& e) {
                doc.set("status", Node());
                err << "xmu-ctl: the bench could not be read back: " << failure_text(e)
                    << std::endl;
            }
        }
    } catch (const BenchFailure& f) {
        status = 4;
        doc.set("result", "failed");
        doc.set("error", error_node(f.kind, f.instrument, f.address,
                                    shown_message(f.message, in.json), f.reason));
        err << "xmu-ctl: ";
        if (f.instrument) err << instrument_name(*f.instrument) << " at " << f.address << ": ";
        err << shown_message(f.message, false);
        // A connect failure's message names the address and the cause already.
        if (!f.reason.empty() && f.message.find(f.address) == std::string::npos)
            err << ": " << f.reason;
        err << std::endl;
    } catch (const ActionInterrupted& stop) {
        status = status_of_signal(stop.signal_number());
        doc.set("result", "interrupted");
        doc.set("error", error_node(failure_category(stop), std::nullopt, "", stop.what(), ""));
        err << "xmu-ctl: " << stop.what() << "; nothing was changed on the bench" << std::endl;
    } catch (const std::exception& e) {
        const bool instrument_failure = dynamic_cast<const InstrumentError*>(&e) != nullptr;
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
        doc.set("result", status == 0 ? "done" : "usage");
        doc.set("message", parsed.message);
        return std::nullopt;
    }
    if (names_the_bench(*parsed.invocation))
        problem = "a session line takes no address and no --debug: give them to run";
    else if (parsed.invocation->trace)
        problem = "a session line takes no --trace: give it to run";
    else if (parsed.invocation->command == Command::RUN)
        problem = "a session cannot run another session";
    if (problem.empty()) return parsed.invocation;
    status = 2;
    doc.set("result", "usage");
    doc.set("error", error_node("usage", std::nullopt, "", problem, ""));
    return std::nullopt;
}

// "run FILE|-": each line a command over the same links, one JSON document per line on
// standard output, flushed at once. Gives the status of the first line that failed, 0 when none
// did; Ctrl-C ends the session after the command under way.
int session(const Invocation& in, std::ostream& out, std::ostream& err) {
    std::ifstream file;
    std::istream* script = &std::cin;
    if (in.path != "-") {
        file.open(in.path, std::ios::binary);
        if (!file) {
            err << "xmu-ctl: cannot read '" << in.path << "'" << std::endl;
            return 1;
        }
        script = &file;
    }
    Bench bench(in);
    int first_failure = 0;
    int number = 0;
    std::string line;
    while (StopSignals::received() == 0 && std::getline(*script, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        Node doc = Node::record();
        doc.set("line", number);
        int status = 0;
        if (auto line_in = session_line(line, doc, status)) {
            line_in->json = true;  // a session speaks JSON
            status = execute(*line_in, bench, doc, out, err);
        }
        out << json_line(doc) << std::flush;
        if (status != 0 && first_failure == 0) first_failure = status;
        if (status != 0 && in.stop_on_error) break;
    }
    if (Model* model = bench.model()) model->disconnect_all();
    if (const int signal_number = StopSignals::received()) return status_of_signal(signal_number);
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
        if (Model* model = bench.model()) model->disconnect_all();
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
    }
    LinkLog::set_trace_sink(nullptr);
    return status;
}

}  // namespace cli
