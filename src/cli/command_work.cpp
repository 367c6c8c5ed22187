/*
 * Carries out the command work that touches the bench or its files. do_bench_work chooses the
 * action by command on an already connected model; each change goes through run_action under a
 * name, with a continuation that reports warnings and then calls the caller's `then`. plan runs
 * the same output request on a simulated bench and lists the messages that would have been sent,
 * cal summarises a factory data file, and s21 reads a cable file at given frequencies. Results are
 * set as fields of the Node document, and warnings are both recorded in it and written to `err`.
 */
#include "cli/command_work.h"

#include <QByteArray>
#include <QDir>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_action.h"
#include "bench_connection.h"
#include "cli/bench.h"
#include "cli/outcome.h"
#include "cli/report.h"
#include "factory_cal_file/factory_cal_file.h"
#include "factory_download.h"
#include "instrument/link_log.h"
#include "levelling.h"
#include "model.h"
#include "setup_file.h"
#include "simulated/recording_transport.h"
#include "simulated/simulated_transport.h"
#include "touchstone_file.h"

namespace cli {

namespace {

// "Output Control"'s Apply, for apply and its dry run alike: the output off, or the request
// checked and, when the checks pass, sent. Gives the refusal; nothing is sent then.
std::optional<Refusal> request_output(
    Model& model, const Invocation& in, Node& doc, std::ostream& err,
    const std::function<void()>& then = [] {}) {
    // rf_off takes precedence over any output request: no plan is made at all.
    if (in.rf_off) {
        run_action(
            model, "Apply", [&] { switch_output_off(model); }, then);
        doc.set("rf_off", true);
        return std::nullopt;
    }
    const OutputVerdict verdict = plan_output(model, in.output);
    // The frequency as typed goes with the refusal to with_unit_guess.
    if (const auto* refusal = std::get_if<Refusal>(&verdict))
        return with_unit_guess(*refusal, in.output_frequency_text, model.band_table());
    const auto& plan = std::get<OutputPlan>(verdict);
    // The plan goes into the document before anything is sent.
    doc.set("plan", plan_node(plan));
    OutputPlan sent;
    std::optional<LevellingResult> levelled;
    run_action(
        model, "Apply",
        [&] {
            // With a sensor, the plan that counts is the one levelling ends with; otherwise it is
            // the one apply_output returns.
            if (in.level_with_sensor) {
                levelled = level_output(model, plan, in.levelling);
                sent = levelled->plan;
            } else {
                sent = apply_output(model, plan);
            }
        },
        [&] {
            // The warnings of the plan actually sent are reported first, and only then is the
            // caller's continuation called.
            warn(doc, err, sent.warnings);
            then();
        });
    // The levelling result is added only after the action, and only when levelling ran.
    if (levelled) doc.set("levelling", levelling_node(*levelled));
    return std::nullopt;
}

}  // namespace

void do_bench_work(const Invocation& in, Bench& bench, Model& model, Node& doc, std::ostream& err,
                   const std::function<void()>& then) {
    std::vector<std::string> warnings;
    // Used by the IF and LO commands: it reports the warnings their apply returned, then calls
    // `then`.
    const auto warn_then = [&] {
        warn(doc, err, warnings);
        then();
    };
    switch (in.command) {
        case Command::STATUS:
            break;
        case Command::APPLY:
            // apply passes `then` on, so it runs after the output's warnings have been reported.
            refuse_if(request_output(model, in, doc, err, then));
            break;
        case Command::IF:
            if (in.rf_off) {
                run_action(
                    model, "IF apply", [&] { switch_if_off(model); }, then);
                doc.set("rf_off", true);
            } else {
                // The request is checked before the action runs.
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
            // band takes both the band and its gain state from the output request.
            refuse_if(check_band(model, in.output.band));
            run_action(
                model, "Band apply",
                [&] { apply_band(model, in.output.band, in.output.gain_state); }, then);
            break;
        case Command::PRESET:
            run_action(
                model, "Preset",
                [&] {
                    // Any target other than IF or LO presets the XMU.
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
            // The flag stays false unless the action set it, and the failure is reported against
            // the IF's address with kind "adjustment-failed".
            if (!adjusted)
                throw BenchFailure{BenchInstrument::IF, bench.address(BenchInstrument::IF).text(),
                                   "the IF generator reports that the carrier leakage adjustment "
                                   "failed",
                                   "adjustment-failed", ""};
            doc.set("adjusted", true);
            break;
        }
        case Command::DOWNLOAD_CAL: {
            // The folder is the given path joined with a name taken from the model, e.g. path
            // "cal" and name N give "cal/N".
            const QString folder =
                QDir(QString::fromStdString(in.path))
                    .filePath(QString::fromStdString(factory_data_folder_name(model)));
            std::vector<std::string> written;
            std::string why;
            // The folder goes into the document before the download, so it is set even when the
            // download fails.
            doc.set("folder", folder.toStdString());
            if (const auto error = download_factory_data(model, folder, &written, &why))
                throw std::runtime_error(shown_message(*error) + " (folder '" +
                                         folder.toStdString() + "')" +
                                         (why.empty() ? "" : ": " + why));
            doc.set("files", Node::list_of(written));
            break;
        }
        // Nothing is done here for these commands.
        case Command::PLAN:
        case Command::CAL:
        case Command::S21:
        case Command::SWEEP:
        case Command::RUN:
        case Command::CORRECTION:
            break;
    }
}

void plan(const Invocation& in, Node& doc, std::ostream& err) {
    // The simulated converter always gets factory data, read from the file given as the path.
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
    // The simulated instruments answer at these names.
    if (const auto failure = connect_bench(model, {"if", "lo", "xmu"}))
        throw std::runtime_error("the simulated bench does not connect: " +
                                 shown_message(failure->message) + " " + failure->reason);
    // The connection's own messages are cleared, so only those of the request are listed.
    recorded.record()->clear();

    // The verdict is set first so that it leads the document; a refusal then overwrites its value.
    doc.set("verdict", "applied");  // first in the document, as the outcome reads
    const std::optional<Refusal> refusal = request_output(model, in, doc, err);
    if (refusal) doc.set("verdict", "refused");
    // "<instrument> <message>", as xmu-bench-sim --record writes what it receives.
    Node messages = Node::list();
    for (const std::string& line : recorded.record()->sent_messages()) {
        // Each recorded line has the form "instrument: bytes", e.g. "IF: <bytes>" becomes "IF "
        // followed by LinkLog's description of the bytes.
        const auto colon = line.find(": ");
        messages.append(
            line.substr(0, colon) + " " +
            LinkLog::describe(QByteArray::fromStdString(line.substr(colon + 2))).toStdString());
    }
    doc.set("messages", messages);
    model.disconnect_all();
    // The refusal is thrown only after the messages are listed and the model is disconnected.
    if (refusal) throw Refused{*refusal};
}

void cal(const Invocation& in, Node& doc) {
    // The factory data are read with the serial number from the debug settings.
    const FactoryCalFile file(in.debug.serial_no, read_factory_cal_file(in.path));
    doc.set("file", in.path);
    const Node summary = factory_data_node(file);
    // The summary's fields are copied into the document after "file".
    for (const auto& [key, value] : summary.fields()) doc.set(key, value);
}

void s21(const Invocation& in, Node& doc) {
    TouchstoneFile cable;
    if (!cable.load_from_file(in.path))
        throw TouchstoneError(cable.last_error().value_or("cannot load '" + in.path + "'"));
    // S21 is read at the requested frequencies and its fields are copied into the document.
    const Node points = s21_node(cable, in.frequencies_Hz);
    for (const auto& [key, value] : points.fields()) doc.set(key, value);
}

}  // namespace cli
