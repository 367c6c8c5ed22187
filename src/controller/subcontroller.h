#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class Model;
namespace widgets {
class MainWindow;
}

namespace controller {

class Controller;

// Base of every feature controller: the view, the model and the top controller as Qt parent.
class SubController : public QObject {
    Q_OBJECT
  public:
    SubController(widgets::MainWindow* view, Model* model, Controller* parent);

    widgets::MainWindow* view() const { return view_; }
    Model* model() const { return model_; }
    Controller* controller() const;

    // Starts a full update cycle of the top controller.
    void update_view_from_model();

    // Brings this controller's part of the view up to date from the model.
    virtual void update_subview_from_model() {}
    // Shows this controller's part of the view as unknown: its read failed in this cycle, so
    // nothing it showed before may pass for current. The base shows nothing of its own.
    virtual void show_unknown() {}
    // What this controller shows, for a message that says what could not be read ("the
    // temperatures"); empty for a controller that reads nothing.
    virtual QString what_it_shows() const { return {}; }
    // Connects this controller's view signals to its slots.
    virtual void connect_qt_signals_and_slots() {}

    // The green message of an action that succeeded, unless its update cycle found a problem
    // (a read that failed, a value an instrument did not take): that red message stays.
    void show_success(const QString& message);
    // The same for an action done with warnings: amber, "<message>; warning: <first>; warning:
    // <second>"; green when there are none.
    void show_success(const QString& message, const std::vector<std::string>& warnings);
    // A failure that ended an action (`where` is its trace name): in red in the window, and on
    // standard error.
    void show_failure(const char* where, const std::exception& failure);
    // Runs an action that changes the bench: its sends, their read-back, then an update cycle
    // of every panel that reuses the read-back's answers (`check_output_band`: that cycle also
    // warns of an output outside the band in use). When the action breaks off after its first
    // message, the bench has been made safe: the panels are brought up to date and the message
    // label says what failed and the state each generator was left in. Gives true when every
    // value sent was read back as sent.
    bool send(const char* action, const std::function<void()>& sends,
              bool check_output_band = false);

  protected:
    widgets::MainWindow* view_;
    Model* model_;
};

}  // namespace controller
