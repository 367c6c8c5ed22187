/*
 * Shows the firmware version as text; setting no value empties it, so version() then returns an
 * empty string.
 */
#include "widgets/firmware.h"

#include "ui_firmware.h"

namespace widgets {

Firmware::Firmware(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::Firmware>()) {
    ui->setupUi(this);
}

Firmware::~Firmware() = default;

QString Firmware::version() const {
    return ui->version->text();
}
void Firmware::set_version(const std::optional<QString>& version) {
    ui->version->setText(version.value_or(QString()));
}

}  // namespace widgets
