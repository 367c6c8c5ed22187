#pragma once

#include "controller/subcontroller.h"

namespace controller {

// The power levels panel: generator levels, cable losses, converter gain and the output level
// at the device under test; a missing or zero loss or gain is marked light red.
class PowerLevels : public SubController {
    Q_OBJECT
  public:
    static constexpr const char* LIGHT_RED_BACKGROUND = "QLineEdit { background-color: #faa }";

    using SubController::SubController;
    void update_subview_from_model() override;
    void show_unknown() override;
    QString what_it_shows() const override { return QStringLiteral("the power levels"); }
};

}  // namespace controller
