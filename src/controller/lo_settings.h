#pragma once

#include <optional>

#include "controller/subcontroller.h"

namespace controller {

// The LO settings panel: drives the LO generator directly, within the converter's LO input
// limit.
class LOSettings : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;

    void connect_qt_signals_and_slots() override;
    void update_subview_from_model() override;
    void show_unknown() override;
    QString what_it_shows() const override { return QStringLiteral("the LO settings"); }

    void apply_lo_settings();

  private:
    // Empty fields, and the check boxes as `boxes` says: clear while nothing is connected,
    // unknown (no value) when a read failed.
    void show_empty(std::optional<bool> boxes);
};

}  // namespace controller
