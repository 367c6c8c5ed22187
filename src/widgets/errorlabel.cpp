#include "widgets/errorlabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

namespace widgets {

namespace {

class EventLoopTimer : public MessageTimer {
  public:
    EventLoopTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (expired) expired();
        });
    }
    void start(int ms) override { timer_.start(ms); }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

const QString kMore = QStringLiteral(" …");

// The text of `text` that lies on `line`, without the blanks it ends with.
QString line_text(const QString& text, const QTextLine& line) {
    QString part = text.mid(line.textStart(), line.textLength());
    while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
    return part;
}

// `text` wrapped into at most `count` lines of `width` at its blanks (inside a word only when
// the word alone is wider than a line), line feeds kept. When the text needs more lines, the
// last one ends in " …" after the last whole word that leaves room for it.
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

ErrorLabel::ErrorLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    set_timer(std::make_unique<EventLoopTimer>());
    set_color(QStringLiteral("red"));
}

ErrorLabel::~ErrorLabel() = default;

void ErrorLabel::set_timer(std::unique_ptr<MessageTimer> timer) {
    if (timer_) timer_->stop();
    timer_ = std::move(timer);
    timer_->expired = [this] { clear(); };
}

void ErrorLabel::showMessage(const QString& message, const QString& color) {
    clear();
    set_color(color);
    setText(message);
    setToolTip(message);
    start_timer();
}

void ErrorLabel::clear() {
    QLabel::clear();
    setToolTip(QString());
    clear_timer();
}

void ErrorLabel::start_timer() {
    timer_->start(lifetime_ms_);
}

void ErrorLabel::clear_timer() {
    timer_->stop();
}

void ErrorLabel::set_color(const QString& color) {
    color_ = color;
    setStyleSheet(QStringLiteral("color: ") + color);
}

void ErrorLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QLabel::mousePressEvent(event);
}

void ErrorLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

QString ErrorLabel::shown_text() const {
    if (text().isEmpty()) return {};
    return wrapped(text(), font(), contentsRect().width(), kLines).join(QLatin1Char('\n'));
}

QSize ErrorLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), kLines * fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

void ErrorLabel::paintEvent(QPaintEvent*) {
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
