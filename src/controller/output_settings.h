#pragma once

#include <optional>

#include "controller/subcontroller.h"
#include "output_planner.h"

namespace controller {

// The output settings panel: plans the whole chain for a requested output in "Output
// Control", sets the converter's band and gain state in "IF, LO Control", and shows the
// output that the instruments give.
class OutputSettings : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;

    void connect_qt_signals_and_slots() override;
    void update_subview_from_model() override;
    void show_unknown() override;
    QString what_it_shows() const override { return QStringLiteral("the output settings"); }

    void apply_output_settings();
    // Apply levelled with the power sensor: the request checked as for Apply, then sent low and
    // the IF level corrected until the sensor reads the requested level.
    void level_output_with_sensor();
    void adjust_output_carrier_leakage();

  private:
    // The request the panel holds, its fields and selectors checked (a red message and no
    // value when one is not acceptable).
    std::optional<OutputRequest> chosen_request();
    // The request planned; a refusal is shown at its field, with no value.
    std::optional<OutputPlan> planned(const OutputRequest& request);

    // Empty fields, and the check boxes as `boxes` says: clear while nothing is connected,
    // unknown (no value) when a read failed.
    void show_empty(std::optional<bool> boxes);
};

}  // namespace controller
