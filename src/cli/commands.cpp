#include "cli/commands.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>

#include "bench_action.h"
#include "cli/bench.h"
#include "cli/command_work.h"
#include "cli/correction_command.h"
#include "cli/document.h"
#include "cli/execute.h"
#include "cli/outcome.h"
#include "cli/report.h"
#include "cli/session.h"
#include "cli/signals.h"
#include "cli/sweep_command.h"
#include "errors.h"
#include "instrument/link_log.h"
#include "model.h"
#include "sweep.h"

namespace cli {

namespace {

// Set directly, the generators or the converter's band may put the output outside its band.
bool sets_the_bench_directly(const Invocation& in) {
    return !in.rf_off &&
           (in.command == Command::IF || in.command == Command::LO || in.command == Command::BAND);
}

// The commands that read the power sensor.
bool needs_sensor(const Invocation& in) {
    return in.level_with_sensor || in.command == Command::CORRECTION ||
           (in.command == Command::SWEEP && in.sweep.measure);
}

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

}  // namespace

int execute(const Invocation& in, Bench& bench, Node& doc, std::ostream& out, std::ostream& err) {
    doc.set("command", to_text(in.command));
    doc.set("result", "done");
    int status = 0;
    const auto broken_off = [&](const ActionBrokenOff& broken) {
        const std::optional<int> signal_number = signal_of(broken);
        status = signal_number      ? status_of_signal(*signal_number)
                 : broken.refused() ? 3
                 : broken.instrument_failure() || broken.output_lost() ? 4
                                                                       : 1;
        doc.set("result", signal_number ? "interrupted" : "failed");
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
                    doc.set("status", status_node(model, in.command == Command::STATUS));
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
        if (const BenchRun* run = bench.run(); run && run->changed_bench()) {
            broken_off(ActionBrokenOff(to_text(in.command), stop, run->end_safely()));
        } else {
            status = status_of_signal(signal_of(stop));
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

int run(const Invocation& in, std::ostream& out, std::ostream& err) {
    // Each instrument's exchanges trace from its own thread: a line at a time. The rest of the
    // command writes only while no exchange runs.
    std::mutex trace_lines;
    if (in.trace)
        LinkLog::set_trace_sink([&err, &trace_lines](const QByteArray& line) {
            const std::lock_guard<std::mutex> lock(trace_lines);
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
        if (!out && status == 0 && bench.run() && bench.run()->changed_bench()) {
            const SafeState safe = bench.run()->end_safely();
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
