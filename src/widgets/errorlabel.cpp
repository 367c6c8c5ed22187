#include "widgets/errorlabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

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

}  // namespace

ErrorLabel::ErrorLabel(QWidget* parent) : QLabel(parent) {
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

QString ErrorLabel::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize ErrorLabel::sizeHint() const {
    // As tall as one line of text, and no wider than the layout makes it.
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

QSize ErrorLabel::minimumSizeHint() const {
    return sizeHint();
}

void ErrorLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

}  // namespace widgets
