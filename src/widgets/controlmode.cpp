/*
 * Fills the mode combo with the mode_str_list() texts and converts between the combo's text and
 * Mode; text changes are re-emitted as mode_changed.
 */
#include "widgets/controlmode.h"

#include "ui_controlmode.h"

namespace widgets {

ControlMode::ControlMode(QWidget* parent)
    : QGroupBox(parent), ui(std::make_unique<Ui::ControlMode>()) {
    ui->setupUi(this);
    // Clears any entries the form defines, so the list holds only the mode texts.
    ui->mode->clear();
    for (const auto& text : mode_str_list()) ui->mode->addItem(QString::fromStdString(text));
    QObject::connect(ui->mode, &QComboBox::currentTextChanged, this, &ControlMode::mode_changed);
}

ControlMode::~ControlMode() = default;

std::optional<Mode> ControlMode::mode() const {
    // No value when the shown text is not one mode_from_str recognises.
    return mode_from_str(ui->mode->currentText().toStdString());
}

void ControlMode::set_mode(Mode mode) {
    ui->mode->setCurrentText(QString::fromStdString(to_text(mode)));
}

}  // namespace widgets
