/*
 * Keeps an IQ-swap combo whose entries are rebuilt from scratch whenever the offer or the
 * selection changes, with a label beside it that reports the state in use. Three kept states drive
 * the display: current_state_ and unknown_ record what was read, and auto_enabled_ decides whether
 * Auto is offered. Each public change ends in update_label. rebuild_entries blocks the combo's
 * signals, so only the operator's choices reach refresh_display through currentTextChanged.
 */
#include "widgets/iqswap.h"

#include "ui_iqswap.h"

#include "errors.h"

#include <QSignalBlocker>

namespace widgets {

IQSwap::IQSwap(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::IQSwap>()) {
    ui->setupUi(this);
    setFocusProxy(ui->combo);
    // Hidden, the label keeps its room: the combo is as wide whatever the label shows.
    QSizePolicy keep_room = ui->label->sizePolicy();
    keep_room.setRetainSizeWhenHidden(true);
    ui->label->setSizePolicy(keep_room);
    refresh_display();
    // Operator choices arrive here; the rebuild this triggers is signal-blocked, so it cannot come
    // back here.
    QObject::connect(ui->combo, &QComboBox::currentTextChanged, this, &IQSwap::refresh_display);
}

IQSwap::~IQSwap() = default;

QString IQSwap::state() const {
    return ui->combo->currentText();
}

void IQSwap::set_state(const std::optional<QString>& state) {
    if (state && *state != ON && *state != OFF)
        throw PreconditionError("IQ swap state must be \"On\" or \"Off\", not '" +
                                state->toStdString() + "'");
    current_state_ = state;
    // Only a missing value marks the state unknown; reading On or Off clears the mark.
    unknown_ = !state;
    // While Auto is shown, the combo stays on Auto and only the label changes. Otherwise an empty
    // string finds no entry, and with unknown_ set the combo goes to index -1 and shows nothing.
    if (!is_auto()) rebuild_entries(state.value_or(QString()));
    update_label();
}

void IQSwap::forget_state() {
    current_state_.reset();
    // Unlike set_state with no value, this leaves unknown_ false, so update_label hides the label
    // instead of showing "?".
    unknown_ = false;
    update_label();
}

void IQSwap::set_auto_enabled(bool enabled) {
    auto_enabled_ = enabled;
    refresh_display();
}

bool IQSwap::is_auto() const {
    return ui->combo->currentText() == AUTO;
}

void IQSwap::select_auto() {
    if (!auto_enabled_) throw PreconditionError("\"Auto\" is not offered by the IQ-swap selector");
    rebuild_entries(AUTO);
    update_label();
}

bool IQSwap::select(const QString& text) {
    if (ui->combo->findText(text) < 0) return false;
    rebuild_entries(text);
    update_label();
    return true;
}

void IQSwap::rebuild_entries(std::optional<QString> select) {
    QStringList entries{ON, OFF};
    if (auto_enabled_) entries.prepend(AUTO);
    // With no value the current text is kept; if that entry is gone from the refill (Auto after
    // auto is disabled), it is not found and the combo stays on whatever entry the refill left
    // current.
    const QString text = select.value_or(ui->combo->currentText());
    // Without the blocker, the clear and the refill would emit currentTextChanged and re-enter
    // refresh_display.
    const QSignalBlocker blocker(ui->combo);
    ui->combo->clear();
    ui->combo->addItems(entries);
    const int index = ui->combo->findText(text);
    // While the state in use is unknown, nothing is shown rather than a first entry.
    if (index >= 0 || unknown_) ui->combo->setCurrentIndex(index);
}

void IQSwap::update_label() {
    // Shown only beside Auto, and only with something to tell: the recorded state, or "?" when it
    // could not be read.
    if (is_auto() && (current_state_ || unknown_)) {
        ui->label->setText(current_state_.value_or(QStringLiteral("?")));
        ui->label->show();
    } else {
        ui->label->clear();
        ui->label->hide();
    }
}

void IQSwap::refresh_display() {
    rebuild_entries(std::nullopt);
    update_label();
}

}  // namespace widgets
