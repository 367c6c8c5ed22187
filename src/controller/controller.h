#pragma once

#include <QObject>
#include <vector>

class Model;
namespace widgets {
class MainWindow;
}

namespace controller {

class Connection;
class SubController;

// The top controller: owns the eleven feature controllers and runs the update cycle.
class Controller : public QObject {
    Q_OBJECT
  public:
    // Builds every feature controller, wires them, and runs one full update cycle. The
    // start-up connection follows from the event loop.
    Controller(widgets::MainWindow* view, Model* model);
    ~Controller() override;

    widgets::MainWindow* view() const { return view_; }
    Model* model() const { return model_; }
    const std::vector<SubController*>& subcontrollers() const { return subcontrollers_; }

    // True until the start-up connection to the remembered addresses has been tried; it runs
    // from the event loop, after the window is shown.
    bool start_up_pending() const;

    bool use_default_output_settings() const { return use_default_output_settings_; }
    void set_use_default_output_settings(bool value) { use_default_output_settings_ = value; }

    // One full update cycle: every feature controller's update, in creation order.
    // Re-entrant; a failure ends the cycle and travels to the caller.
    void update_view_from_model();
    void connect_qt_signals_and_slots();

  private:
    widgets::MainWindow* view_;
    Model* model_;
    bool use_default_output_settings_ = false;
    std::vector<SubController*> subcontrollers_;  // Qt children of this object
    Connection* connection_ = nullptr;            // the first of them
};

}  // namespace controller
