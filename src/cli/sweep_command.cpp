#include "cli/sweep_command.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "bench_action.h"
#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "errors.h"
#include "model.h"
#include "sweep.h"

namespace cli {

namespace {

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

}  // namespace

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
    const PointsEndWhole whole;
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
    } catch (const OutputNotWritten&) {
        progress.end();
        counts();
        sweep.fail();
    } catch (...) {
        keep_rows();
        progress.end();
        counts();
        throw;
    }
    if (const int signal_number = StopSignals::received()) {
        keep_rows();
        progress.end();
        counts();
        try {
            throw ActionInterrupted(stop_text(signal_number), signal_number);
        } catch (const ActionInterrupted&) {
            sweep.fail();
        }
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

}  // namespace cli
