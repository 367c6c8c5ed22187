/*
 * Draws a one-line label whose text is elided in the middle to fit. Its size hints ask for the
 * whole text's width but accept a width of zero, so the layout decides how wide it is and
 * paintEvent draws shown_text() in that width.
 */
#include "widgets/elidedlabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace widgets {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {}

QString ElidedLabel::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

// The preferred width is the margins plus the unelided text's advance, with the same height as the
// minimum.
QSize ElidedLabel::sizeHint() const {
    return minimumSizeHint() + QSize(fontMetrics().horizontalAdvance(text()), 0);
}

QSize ElidedLabel::minimumSizeHint() const {
    // As tall as one line of text, and no wider than the layout makes it.
    const QMargins m = contentsMargins();
    // The width is only the margins, so a long text never forces the window wider.
    return {m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // The widget's background is painted first, so a style sheet background still shows; the
    // elided text is drawn over it in the label's alignment, mirrored for right-to-left layouts.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

}  // namespace widgets
