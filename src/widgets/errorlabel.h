#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "widgets/wrappedlabel.h"

class QMouseEvent;

namespace widgets {

// The one-shot timer a message's lifetime runs on. The label's own runs on the event loop;
// tests put in one they fire by hand, so no test waits for real time to pass.
class MessageTimer {
  public:
    virtual ~MessageTimer() = default;
    // (Re)starts the count; `expired` runs once when it ends, unless stop() came first.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;

    std::function<void()> expired;
};

// The message label under the tabs, two lines high (WrappedLabel: a message's figures are
// never cut). A message clears itself after MESSAGE_LIFETIME_S; a new message replaces the old
// one and gets its full lifetime. A message never changes the window's size: one longer than
// two lines ends in " …", and the whole text is the label's tool tip (and its text()) and in
// the message log. A click on the label is offered as clicked(), so that the window can open
// its log of every message shown.
class ErrorLabel : public WrappedLabel {
    Q_OBJECT
  public:
    static constexpr double MESSAGE_LIFETIME_S = 10.0;

    explicit ErrorLabel(QWidget* parent = nullptr);
    ~ErrorLabel() override;

    // Clears the old message, sets the colour, shows the text and schedules its clearing.
    void showMessage(const QString& message, const QString& color = QStringLiteral("red"));
    // Empties the text and cancels a pending clearing; the colour stays.
    void clear();
    void start_timer();
    void clear_timer();

    QString color() const { return color_; }
    void set_color(const QString& color);

    // Whether a clearing is scheduled, and how long a message stays.
    bool timer_pending() const { return timer_->active(); }
    int lifetime_ms() const { return lifetime_ms_; }
    void set_lifetime_ms(int ms) { lifetime_ms_ = ms; }
    // Replaces the lifetime timer (a pending clearing is cancelled).
    void set_timer(std::unique_ptr<MessageTimer> timer);

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString color_;
    std::unique_ptr<MessageTimer> timer_;
    int lifetime_ms_ = static_cast<int>(MESSAGE_LIFETIME_S * 1000.0);
};

}  // namespace widgets
