#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Model;
class QEvent;
namespace widgets {
class MainWindow;
}

namespace controller {

// The window's side of the instruments' exchange threads. The window never waits on an
// instrument: while an exchange is awaited its thread goes on with its events (painting, tabs,
// the message log, RF Off, Cancel), and the panels take no input, so no second action can
// begin in the middle of one. An exchange that takes long shows the busy line, saying what
// waits for whom, with Cancel.
class BenchGate : public QObject {
    Q_OBJECT
  public:
    // A wait shorter than this shows no busy line, so quick actions do not flicker.
    static constexpr int kBusyShownAfter_ms = 300;

    // Puts the model's exchanges on their threads, waited for through this gate.
    BenchGate(widgets::MainWindow* view, Model* model, QObject* parent);
    ~BenchGate() override;

    // Whether an exchange is awaited now: an action is under way.
    bool waiting() const { return depth_ > 0; }
    // Breaks off what runs: a wait in progress ends at once, and the action stops before its
    // next message (ActionInterrupted with `reason`), until the window is idle again.
    void break_off(const std::string& reason);
    // Runs `then` once no action is under way any more: at once when none is.
    void when_idle(std::function<void()> then);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void wait(const std::function<bool()>& done);
    void update_busy_line();
    void check_idle();
    bool held(QObject* watched) const;

    widgets::MainWindow* view_;
    Model* model_;
    int depth_ = 0;
    std::optional<std::string> breaking_off_;
    QTimer busy_timer_;
    std::vector<std::function<void()>> when_idle_;
};

}  // namespace controller
