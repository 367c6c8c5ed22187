/*
 * Builds the calibration panel from its form and re-emits the Download button's click as
 * download_clicked, leaving the saving to whoever listens.
 */
#include "widgets/internalcalibration.h"

#include "ui_internalcalibration.h"

namespace widgets {

InternalCalibration::InternalCalibration(QWidget* parent)
    : QGroupBox(parent), ui(std::make_unique<Ui::InternalCalibration>()) {
    ui->setupUi(this);
    QObject::connect(ui->download, &QPushButton::clicked, this,
                     &InternalCalibration::download_clicked);
}

InternalCalibration::~InternalCalibration() = default;

}  // namespace widgets
