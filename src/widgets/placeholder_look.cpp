#include "widgets/placeholder_look.h"

#include <QEvent>
#include <QLineEdit>
#include <QPalette>

namespace widgets {

namespace {

// What a line edit of the style sheet takes besides its text: border and padding on both sides
// (1 + 5 each) and the line edit's own margin (2 each).
constexpr int kFrameAndPadding = 16;

}  // namespace

PlaceholderLook::PlaceholderLook(QObject* parent) : QObject(parent) {}

void PlaceholderLook::set_color(const QColor& color) {
    color_ = color;
    for (const auto& field : fields_)
        if (field) apply(field);
}

void PlaceholderLook::watch(QLineEdit* field) {
    if (!field || fields_.contains(field)) return;
    fields_.append(field);
    field->installEventFilter(this);
    apply(field);
}

bool PlaceholderLook::eventFilter(QObject* watched, QEvent* event) {
    // A field being destroyed is no line edit any more (its events then come from QWidget's
    // destructor): nothing to do for it.
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::PaletteChange:
            apply_color(field);
            break;
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::Polish:
            apply(field);
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void PlaceholderLook::apply(QLineEdit* field) const {
    apply_color(field);
    // The whole text, the frame and the text margins: what a field needs to show it uncut.
    if (!field->placeholderText().isEmpty()) {
        const QMargins margins = field->textMargins();
        const int needed = field->fontMetrics().horizontalAdvance(field->placeholderText()) +
                           margins.left() + margins.right() + kFrameAndPadding;
        if (field->minimumWidth() < needed) field->setMinimumWidth(needed);
    }
}

void PlaceholderLook::apply_color(QLineEdit* field) const {
    if (!color_.isValid() || field->palette().color(QPalette::PlaceholderText) == color_) return;
    QPalette palette = field->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::PlaceholderText, color_);
    field->setPalette(palette);  // comes back here as a PaletteChange, then equal
}

}  // namespace widgets
