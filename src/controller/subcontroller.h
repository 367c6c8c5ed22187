#pragma once

#include <QObject>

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
    // Connects this controller's view signals to its slots.
    virtual void connect_qt_signals_and_slots() {}

  protected:
    widgets::MainWindow* view_;
    Model* model_;
};

}  // namespace controller
