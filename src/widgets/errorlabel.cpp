#include "widgets/errorlabel.h"

namespace widgets {

ErrorLabel::ErrorLabel(QWidget* parent) : QLabel(parent) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, &ErrorLabel::clear);
    set_color(QStringLiteral("red"));
}

void ErrorLabel::showMessage(const QString& message, const QString& color) {
    clear();
    set_color(color);
    setText(message);
    start_timer();
}

void ErrorLabel::clear() {
    QLabel::clear();
    clear_timer();
}

void ErrorLabel::start_timer() {
    timer_.start(lifetime_ms_);
}

void ErrorLabel::clear_timer() {
    timer_.stop();
}

void ErrorLabel::set_color(const QString& color) {
    color_ = color;
    setStyleSheet(QStringLiteral("color: ") + color);
}

}  // namespace widgets
