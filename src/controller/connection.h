#pragma once

#include "controller/subcontroller.h"

namespace controller {

class Connection : public SubController {
    Q_OBJECT
public:
    using SubController::SubController;
};

}  // namespace controller
