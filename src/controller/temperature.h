#pragma once

#include "controller/subcontroller.h"

namespace controller {

// The converter's three temperatures, refreshed in every update cycle and on request.
class Temperature : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;
    void connect_qt_signals_and_slots() override;
    void update_subview_from_model() override;
    void show_unknown() override;
    QString what_it_shows() const override { return QStringLiteral("the temperatures"); }

    void refresh_temperatures();
};

}  // namespace controller
