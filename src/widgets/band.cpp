/*
 * Provides the band combo helpers and the Band selector. set_band_items fills a combo with item
 * texts and attaches each band's label under kBandLabelRole and as tool tip, and the delegate
 * installed by show_band_labels shows that label in the drop-down list. Band keeps the band list,
 * the labels, the Auto switch and the band in use, and refresh_display rebuilds the combo from
 * them after each change, restoring the previous selection by its text. Programmatic changes block
 * the combo's signals, so only the operator's choices reach refresh_display through
 * currentTextChanged.
 */
#include "widgets/band.h"

#include "ui_band.h"

#include "errors.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace widgets {

namespace {

// A combo's list entry shown by its label rather than its text.
class BandLabelDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // Starts from the default options so font, state and icon stay as usual, then swaps only the
    // text.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString label = index.data(kBandLabelRole).toString();
        // An item without a label, such as Auto, keeps its own text.
        if (!label.isEmpty()) option->text = label;
    }
};

}  // namespace

void show_band_labels(QComboBox* combo) {
    combo->setItemDelegate(new BandLabelDelegate(combo));
}

void set_band_items(QComboBox* combo, const QStringList& entries, const QStringList& names,
                    const QStringList& labels) {
    combo->clear();
    combo->addItems(entries);
    // Pairs names and labels by position up to the shorter list, and skips a name that is not
    // among the entries; names {1, 2, 3} with labels {a, b} label only 1 and 2.
    for (int i = 0; i < names.size() && i < labels.size(); ++i) {
        const int index = combo->findText(names[i]);
        if (index < 0) continue;
        combo->setItemData(index, labels[i], kBandLabelRole);
        combo->setItemData(index, labels[i], Qt::ToolTipRole);
    }
}

Band::Band(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Band>()) {
    ui->setupUi(this);
    show_band_labels(ui->combo);
    // Focus given to the widget, by tab order or otherwise, goes on to the combo.
    setFocusProxy(ui->combo);
    // Hidden, the label keeps its room: the combo is as wide whatever the label shows.
    QSizePolicy keep_room = ui->label->sizePolicy();
    keep_room.setRetainSizeWhenHidden(true);
    ui->label->setSizePolicy(keep_room);
    ui->label->hide();
    // Only operator changes arrive here, because every programmatic change in this class blocks
    // the combo's signals first.
    QObject::connect(ui->combo, &QComboBox::currentTextChanged, this, &Band::refresh_display);
}

Band::~Band() = default;

QString Band::band() const {
    return ui->combo->currentText();
}

void Band::set_band(const std::optional<QString>& name) {
    if (name && !bands_.contains(*name))
        throw PreconditionError("band '" + name->toStdString() + "' is not in the band list");
    // Blocked so that moving the index does not re-enter refresh_display through
    // currentTextChanged; it is called once, explicitly, at the end.
    const QSignalBlocker blocker(ui->combo);
    current_band_ = name;
    unknown_ = !name;
    // While Auto is chosen the combo stays on it and only the label changes; with no name the
    // index -1 leaves the combo blank.
    if (ui->combo->currentText() != AUTO)
        ui->combo->setCurrentIndex(name ? ui->combo->findText(*name) : -1);
    refresh_display();
}

void Band::forget_band() {
    // Unlike set_band with no value, this clears unknown_, so the label beside Auto is empty
    // rather than "?".
    current_band_.reset();
    unknown_ = false;
    refresh_display();
}

void Band::set_bands(const QStringList& bands, const QStringList& labels) {
    if (bands.contains(AUTO)) throw PreconditionError("\"Auto\" cannot be a band name");
    // Same lists: no rebuild, so the combo and its selection are left untouched.
    if (bands == bands_ && labels == labels_) return;
    bands_ = bands;
    labels_ = labels;
    refresh_display();
}

void Band::set_auto_enabled(bool enabled) {
    auto_enabled_ = enabled;
    refresh_display();
}

void Band::select_auto() {
    if (!auto_enabled_) throw PreconditionError("\"Auto\" is not offered by the band selector");
    const QSignalBlocker blocker(ui->combo);
    ui->combo->setCurrentIndex(ui->combo->findText(AUTO));
    refresh_display();
}

bool Band::select(const QString& text) {
    const int index = ui->combo->findText(text);
    if (index < 0) return false;
    {
        const QSignalBlocker blocker(ui->combo);
        // The inner scope releases the blocker before refresh_display, which blocks the combo
        // again itself; no currentTextChanged is emitted either way.
        ui->combo->setCurrentIndex(index);
    }
    refresh_display();
    return true;
}

void Band::refresh_display() {
    const QSignalBlocker blocker(ui->combo);
    // Remembered by text because set_band_items clears and refills the combo, which loses the
    // index.
    const QString selection = ui->combo->currentText();
    QStringList entries;
    // Auto always leads the list when enabled; bands {1, 2} give the entries Auto, 1, 2.
    if (auto_enabled_) entries << AUTO;
    entries << bands_;
    set_band_items(ui->combo, entries, bands_, labels_);
    // Refilling an emptied combo leaves its first entry current, so when the former selection is
    // gone that first entry stays chosen unless the band in use is unknown.
    const int index = ui->combo->findText(selection);
    // While the band in use is unknown, nothing is shown rather than a first entry.
    if (index >= 0 || unknown_) ui->combo->setCurrentIndex(index);
    if (selection == AUTO) {
        // The band in use; "?" when it could not be read; empty after forget_band or before any
        // band is known.
        ui->label->setText(current_band_.value_or(unknown_ ? QStringLiteral("?") : QString()));
        ui->label->show();
    } else {
        ui->label->hide();
    }
}

}  // namespace widgets
