#include "widgets/wrappedlabel.h"

#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <algorithm>

namespace widgets {

namespace {

const QString kMore = QStringLiteral(" …");

// The text of `text` that lies on `line`, without the blanks it ends with.
QString line_text(const QString& text, const QTextLine& line) {
    QString part = text.mid(line.textStart(), line.textLength());
    while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
    return part;
}

// `message` wrapped into at most `count` lines of `width`, its line feeds kept. When it needs
// more lines, the last one ends in " …" after the last whole word that leaves room for it.
QStringList wrapped(const QString& message, const QFont& font, int width, int count) {
    QString text = message;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const int more_width = QFontMetrics(font).horizontalAdvance(kMore);
    // The lines, the last `last_width` wide; `rest`: whether text is left over.
    const auto lay_out = [&](int last_width, bool& rest) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        rest = false;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(lines.size() + 1 == count ? last_width : width);
            lines << line_text(text, line);
            if (lines.size() == count) {
                rest = !text.mid(line.textStart() + line.textLength()).trimmed().isEmpty();
                break;
            }
        }
        layout.endLayout();
        return lines;
    };
    bool rest = false;
    QStringList lines = lay_out(width, rest);
    if (!rest) return lines;
    lines = lay_out(std::max(width - more_width, 1), rest);
    lines.back() += kMore;
    return lines;
}

}  // namespace

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent) {}

QString WrappedLabel::shown_text() const {
    if (text().isEmpty()) return {};
    return wrapped(text(), font(), contentsRect().width(), kLines).join(QLatin1Char('\n'));
}

QSize WrappedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), kLines * fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

void WrappedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (text().isEmpty()) return;
    const QStringList lines = wrapped(text(), font(), contentsRect().width(), kLines);
    // The lines together in the middle of the label's height.
    const int line_height = fontMetrics().lineSpacing();
    QRect line = contentsRect();
    line.setTop(line.top() + (line.height() - line_height * lines.size()) / 2);
    line.setHeight(line_height);
    for (const QString& shown : lines) {
        style()->drawItemText(
            &painter, line,
            QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter), palette(),
            isEnabled(), shown, foregroundRole());
        line.translate(0, line_height);
    }
}

}  // namespace widgets
