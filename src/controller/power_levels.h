#pragma once

#include "controller/subcontroller.h"

namespace controller {

class PowerLevels : public SubController {
    Q_OBJECT
public:
    using SubController::SubController;
};

}  // namespace controller
