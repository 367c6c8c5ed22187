/*
 * Shows a coloured message that clears itself when a one-shot MessageTimer expires, and reports
 * left clicks as clicked(). Each showMessage() clears first and then restarts the timer, so a
 * message always gets the whole lifetime current at that moment.
 */
#include "widgets/errorlabel.h"

#include <QMouseEvent>
#include <QTimer>

namespace widgets {

namespace {

// The default MessageTimer: one single-shot QTimer that calls `expired` on timeout, if it is set.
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

ErrorLabel::ErrorLabel(QWidget* parent) : WrappedLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    // Installing the timer also binds its expiry to clear().
    set_timer(std::make_unique<EventLoopTimer>());
    set_color(QStringLiteral("red"));
}

ErrorLabel::~ErrorLabel() = default;

void ErrorLabel::set_timer(std::unique_ptr<MessageTimer> timer) {
    // The old timer is stopped before it is replaced, so its clearing never fires. The new timer
    // is used at once, so it must not be null.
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
    // The QLabel base is cleared explicitly because this clear() hides it.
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
    // Accepting a left press keeps it from reaching the parent; other buttons get the base
    // handling.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        WrappedLabel::mousePressEvent(event);
}

void ErrorLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click counts only if it is released inside the label, so a press dragged off the label
    // emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        event->accept();
        emit clicked();
        return;
    }
    WrappedLabel::mouseReleaseEvent(event);
}

}  // namespace widgets
