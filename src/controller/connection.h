#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "bench_connection.h"
#include "controller/subcontroller.h"

namespace controller {

// Connects and disconnects the three instruments from the connection panel, explains every
// failed connect, remembers the addresses, reconnects at start and reports a lost link.
//
// The operations connect()/disconnect() hide QObject's; inside, Qt's are QObject::connect.
class Connection : public SubController {
    Q_OBJECT
  public:
    // When the settings file exists, shows the remembered addresses at once and connects to
    // them once the event loop runs and a window on screen has been painted. Without one,
    // a session that has start-up defaults (the simulated bench) does the same with those.
    Connection(widgets::MainWindow* view, Model* model, Controller* parent);

    // True from construction until the start-up connection has been tried.
    bool start_up_pending() const { return start_up_pending_; }
    // How long the start-up connection waits for the window's first paint.
    static constexpr int kLongestWaitForPaintMs = 2000;

    void connect_qt_signals_and_slots() override;
    void update_subview_from_model() override;

    void toggle_connected();
    // Gives the failure that ended the connect, or no value when all three are connected.
    std::optional<ConnectFailure> connect();
    void disconnect();

  private:
    enum class Field { IF, LO, XMU };
    // Disconnects everything, updates the view, marks the field and shows the message.
    void fail(Field field, const QString& message);
    void connect_at_start();
    void connect_at_start_guarded();

    bool start_up_pending_ = false;
    bool start_up_begun_ = false;  // the start-up connection has begun: it runs once
    QMetaObject::Connection waiting_for_paint_;
};

}  // namespace controller
