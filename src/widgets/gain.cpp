/*
 * Wraps a gain-state combo box and a dB readout, with keyboard focus passed to the combo. The
 * state is matched by the entry's text.
 */
#include "widgets/gain.h"

#include "ui_gain.h"

namespace widgets {

Gain::Gain(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Gain>()) {
    ui->setupUi(this);
    setFocusProxy(ui->combo);
}

Gain::~Gain() = default;

QString Gain::state() const {
    return ui->combo->currentText();
}

void Gain::set_state(const std::optional<QString>& state) {
    // Index -1 selects no entry, so state() then reads as an empty text.
    if (!state) return ui->combo->setCurrentIndex(-1);
    const int index = ui->combo->findText(*state);
    if (index >= 0) ui->combo->setCurrentIndex(index);
}

void Gain::set_states(const QStringList& states) {
    states_ = states;
    // After clear() the combo is empty, so QComboBox selects the first added entry; an empty list
    // leaves no entry selected.
    ui->combo->clear();
    ui->combo->addItems(states);
}

std::optional<double> Gain::value_dB() const {
    return ui->dBLabel->value();
}
void Gain::set_value_dB(std::optional<double> value) {
    ui->dBLabel->set_value(value);
}

}  // namespace widgets
