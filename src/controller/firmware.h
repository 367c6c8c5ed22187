#pragma once

#include "controller/subcontroller.h"

namespace controller {

// The converter's firmware version on the "Help" tab.
class Firmware : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;
    void update_subview_from_model() override;
    void show_unknown() override;
    QString what_it_shows() const override { return QStringLiteral("the firmware version"); }
};

}  // namespace controller
