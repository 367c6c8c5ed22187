/*
 * Forwards each of the three preset buttons' clicks as its own signal; the box holds no state of
 * its own.
 */
#include "widgets/preset.h"

#include "ui_preset.h"

namespace widgets {

Preset::Preset(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::Preset>()) {
    ui->setupUi(this);
    QObject::connect(ui->ifPreset, &QPushButton::clicked, this, &Preset::if_preset_clicked);
    QObject::connect(ui->loPreset, &QPushButton::clicked, this, &Preset::lo_preset_clicked);
    QObject::connect(ui->xmuPreset, &QPushButton::clicked, this, &Preset::xmu_preset_clicked);
}

Preset::~Preset() = default;

}  // namespace widgets
