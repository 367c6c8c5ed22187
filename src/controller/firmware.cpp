/*
 * Shows the converter's firmware version from the model while connected, and no version otherwise
 * or when it is unknown.
 */
#include "controller/firmware.h"

#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

void Firmware::show_unknown() {
    view_->set_firmware_version(std::nullopt);
}

void Firmware::update_subview_from_model() {
    if (!view_->is_connected()) return show_unknown();
    view_->set_firmware_version(QString::fromStdString(model_->xmu_firmware_version()));
}

}  // namespace controller
