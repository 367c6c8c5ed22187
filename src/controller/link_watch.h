#pragma once

#include <QObject>
#include <QTimer>

namespace controller {

class SubController;

// Notices a bench that goes away while the window is idle. Every interval, while the window
// shows the bench connected and no action or sweep is under way, each instrument's link is
// asked on its own thread whether its peer is still there: the socket's own state, so no
// message is sent and nothing is logged. A link found down starts an update cycle, which
// reports it in red and shows every panel disconnected (Connection).
class LinkWatch : public QObject {
    Q_OBJECT
  public:
    static constexpr int kInterval_ms = 1000;

    // Watches for `owner`, whose view, model and top controller it uses; a Qt child of it.
    explicit LinkWatch(SubController* owner);

    int interval_ms() const { return timer_.interval(); }
    void set_interval_ms(int ms) { timer_.setInterval(ms); }
    // One look now, as the timer takes it.
    void check();

  private:
    SubController* owner_;
    QTimer timer_;
};

}  // namespace controller
