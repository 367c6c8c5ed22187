#include "units/acceptable_state.h"

#include <QLineEdit>
#include <QStyle>
#include <QVariant>

namespace {

void update_acceptable(QLineEdit* edit) {
    const bool acceptable = edit->text().isEmpty() || edit->hasAcceptableInput();
    const QVariant old = edit->property(ACCEPTABLE_PROPERTY);
    if (old.isValid() && old.toBool() == acceptable) return;
    edit->setProperty(ACCEPTABLE_PROPERTY, acceptable);
    // A style sheet reads dynamic properties only when the widget is polished again.
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
    edit->update();
}

}  // namespace

void track_acceptable_input(QLineEdit* edit) {
    update_acceptable(edit);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { update_acceptable(edit); });
}
