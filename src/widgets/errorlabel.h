#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>

namespace widgets {

// The one-line message label under the tabs. A message clears itself after
// MESSAGE_LIFETIME_S; a new message replaces the old one and gets its full lifetime.
class ErrorLabel : public QLabel {
    Q_OBJECT
  public:
    static constexpr double MESSAGE_LIFETIME_S = 10.0;

    explicit ErrorLabel(QWidget* parent = nullptr);

    // Clears the old message, sets the colour, shows the text and schedules its clearing.
    void showMessage(const QString& message, const QString& color = QStringLiteral("red"));
    // Empties the text and cancels a pending clearing; the colour stays.
    void clear();
    void start_timer();
    void clear_timer();

    QString color() const { return color_; }
    void set_color(const QString& color);

    // Whether a clearing is scheduled, and how long a message stays (tests shorten it).
    bool timer_pending() const { return timer_.isActive(); }
    int lifetime_ms() const { return lifetime_ms_; }
    void set_lifetime_ms(int ms) { lifetime_ms_ = ms; }

  private:
    QString color_;
    QTimer timer_;
    int lifetime_ms_ = static_cast<int>(MESSAGE_LIFETIME_S * 1000.0);
};

}  // namespace widgets
