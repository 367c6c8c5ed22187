#include "cli/correction_command.h"

#include <vector>

#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "levelling.h"
#include "model.h"
#include "sweep.h"
#include "touchstone_file.h"

namespace cli {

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

}  // namespace cli
