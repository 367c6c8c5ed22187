#include "cli/correction_command.h"

#include <memory>
#include <optional>
#include <vector>

#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "levelling.h"
#include "model.h"
#include "output_correction.h"
#include "sweep.h"
#include "touchstone_file.h"

namespace cli {

void correction_fill(const Invocation& in, Model& model, Node& doc, std::ostream& err) {
    std::vector<double> frequencies_Hz;
    for (const SweepPoint& point : in.sweep.points) frequencies_Hz.push_back(point.frequency_Hz);
    const double power_dBm = in.sweep.points.empty() ? 0.0 : in.sweep.points.front().power_dBm;
    // Ctrl-C stops the fill before its first message or between points, never within one: a
    // point whose readings are taken is kept, whatever its read-back still asks after them.
    const PointsEndWhole whole;
    const auto point_under_way = std::make_shared<bool>(false);
    model.set_interruption_check([point_under_way] {
        if (*point_under_way) return;
        StopSignals::check();
        *point_under_way = true;  // a point's first message goes out
    });
    Node points = Node::list();
    Progress progress(err, frequencies_Hz.size());
    MeasuredCorrection measured;
    std::optional<OutputCorrectionWriter> file;
    CorrectionProgress heard;
    // The file is made once every point is planned, before the first message: one that cannot
    // be made is refused with nothing sent. Each point goes into it as it is measured, so that
    // whatever ends the fill keeps the points measured.
    heard.planned = [&](const MeasuredCorrection& planned) {
        file.emplace(*in.output_path);
        file->begin(planned.correction);
        doc.set("output", *in.output_path);
    };
    heard.point_done = [&](std::size_t index, const LevellingResult& levelled) {
        points.append(Node::record()
                          .set("frequency_Hz", frequencies_Hz[index])
                          .set("correction_dB", levelled.plan.if_offset_dB)
                          .set("measured_dBm", levelled.measured_dBm)
                          .set("steps", static_cast<long long>(levelled.steps.size())));
        file->add_point(frequencies_Hz[index], levelled.plan.if_offset_dB);
        SweepRecord shown;
        shown.index = index;
        shown.frequency_Hz = frequencies_Hz[index];
        shown.power_dBm = power_dBm;
        shown.verdict = SweepVerdict::APPLIED;
        progress.show(shown);
        *point_under_way = false;
        StopSignals::check();
    };
    std::optional<Refusal> refusal;
    try {
        refusal = measure_output_correction(model, in.sweep.common, frequencies_Hz, power_dBm,
                                            in.levelling, measured, heard);
    } catch (...) {
        progress.end();
        doc.set("points", points);
        if (file && file->points() > 0)
            err << "xmu-ctl: the " << file->points() << (file->points() == 1 ? " point" : " points")
                << " measured are kept in '" << file->path() << "'" << std::endl;
        throw;
    }
    progress.end();
    doc.set("points", points);
    if (refusal) throw Refused{*refusal};
    if (const auto skipped = skipped_points_warning(measured)) warn(doc, err, {*skipped});
}

}  // namespace cli
