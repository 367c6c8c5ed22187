#include "widgets/placeholder_look.h"

#include <QEvent>
#include <QLineEdit>
#include <QPalette>

namespace widgets {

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
    switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::Polish:
            apply(static_cast<QLineEdit*>(watched));
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void PlaceholderLook::apply(QLineEdit* field) const {
    if (color_.isValid() && field->palette().color(QPalette::PlaceholderText) != color_) {
        QPalette palette = field->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::PlaceholderText, color_);
        field->setPalette(palette);  // comes back here as a PaletteChange, then equal
    }
    // The whole text, the frame and the text margins: what a field needs to show it uncut.
    if (!field->placeholderText().isEmpty()) {
        const QMargins margins = field->textMargins();
        const int needed = field->fontMetrics().horizontalAdvance(field->placeholderText()) +
                           margins.left() + margins.right() + 16;
        if (field->minimumWidth() < needed) field->setMinimumWidth(needed);
    }
}

}  // namespace widgets
