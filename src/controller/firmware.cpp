#include "controller/firmware.h"

#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

void Firmware::update_subview_from_model() {
    if (!view_->is_connected()) {
        view_->set_firmware_version(std::nullopt);
        return;
    }
    view_->set_firmware_version(QString::fromStdString(model_->xmu_firmware_version()));
}

}  // namespace controller
