#include "widgets/messagelog.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace widgets {

namespace {

// The time's own colour, under the message's: the muted text of the window.
const QColor kTimeColor(0x9a, 0xa4, 0xaf);
const QString kTimeFormat = QStringLiteral("hh:mm:ss");
const QString kGap = QStringLiteral("  ");

}  // namespace

MessageLog::MessageLog(QWidget* parent)
    : QPlainTextEdit(parent), clock_([] { return QTime::currentTime(); }) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // One block per message (its lines are kept apart by line separators inside the block), so
    // the document's block limit is the number of messages kept.
    setMaximumBlockCount(MAX_ENTRIES);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QColor MessageLog::color_from_text(const QString& color) {
    static const QRegularExpression rgb(QStringLiteral(
        "^\\s*rgb\\(\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*\\)\\s*$"));
    const QRegularExpressionMatch match = rgb.match(color);
    if (match.hasMatch()) {
        const int r = match.captured(1).toInt();
        const int g = match.captured(2).toInt();
        const int b = match.captured(3).toInt();
        if (r > 255 || g > 255 || b > 255) return {};
        return QColor(r, g, b);
    }
    if (QColor::isValidColor(color.trimmed())) return QColor(color.trimmed());
    return {};
}

void MessageLog::add(const QString& message, const QString& color) {
    QScrollBar* bar = verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!document()->isEmpty()) cursor.insertBlock();
    QTextCharFormat time_format;
    time_format.setForeground(kTimeColor);
    cursor.insertText(clock_().toString(kTimeFormat) + kGap, time_format);
    QTextCharFormat text_format;
    const QColor text_color = color_from_text(color);
    text_format.setForeground(text_color.isValid() ? text_color : palette().color(QPalette::Text));
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    cursor.insertText(text, text_format);

    // Follows new messages unless the operator scrolled back to read an older one.
    if (at_end) bar->setValue(bar->maximum());
}

QStringList MessageLog::entries() const {
    QStringList all;
    if (document()->isEmpty()) return all;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        all << text;
    }
    return all;
}

int MessageLog::entry_count() const {
    return document()->isEmpty() ? 0 : document()->blockCount();
}

QColor MessageLog::entry_color(int index) const {
    const QTextBlock block = document()->findBlockByNumber(index);
    if (!block.isValid()) return {};
    // The first position after the time and the gap.
    const int offset = kTimeFormat.size() + kGap.size();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() - block.position() + fragment.length() > offset)
            return fragment.charFormat().foreground().color();
    }
    return {};
}

}  // namespace widgets
