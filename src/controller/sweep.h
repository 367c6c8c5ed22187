#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controller/subcontroller.h"

// The core's sweep (this header's own name hides the core's sweep.h from it).
class Sweep;
struct SweepRecord;
struct SweepPoint;
struct OutputRequest;

namespace controller {

// The wait before a sweep's next step: a single-shot timer of the event loop by default, so
// that the window repaints and Stop can be pressed between points; tests put in one they fire
// by hand.
class StepTimer {
  public:
    virtual ~StepTimer() = default;
    // (Re)starts the wait; `due` runs once when it ends, unless stop() came first.
    virtual void start(std::chrono::milliseconds wait) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;

    std::function<void()> due;
};

// The sweep panel: builds the sweep from the panel, runs it a point per event-loop turn
// (plan, send, wait the dwell, read back), shows each point done, and ends it normally, on
// Stop or on a failure with the rest of the window enabled again and a full update cycle.
class Sweep : public SubController {
    Q_OBJECT
  public:
    Sweep(widgets::MainWindow* view, Model* model, Controller* parent);
    ~Sweep() override;

    void connect_qt_signals_and_slots() override;
    void update_subview_from_model() override;

    // Start/Stop: starts a sweep, or stops the one under way.
    void start_or_stop();
    void start_sweep();
    // Stops after the point under way (read back first) with RF off where it can be reached.
    void stop_sweep();
    // RF Off's stop: at once, asking nothing (RF Off makes the bench safe itself); the rows
    // are kept. Gives what it stopped, "Sweep stopped after 2 of 5 points: 2 of 2 points
    // applied".
    QString break_off(const char* why);
    // The window closes or the program quits: a sweep under way stops as on Stop (RF off,
    // read back), and what the bench was left in is written on standard error, as the window
    // goes with its message.
    void end_on_exit();
    // Asks for a file name and writes the last sweep's CSV.
    void save_results();
    // "Measure output correction...": asks where to save it, then levels each point of the
    // panel's range with the power sensor (RF off at the end, read back), saves the correction
    // and loads it. One that breaks off saves the points measured so far, and loads nothing.
    void measure_output_correction();

    bool running() const { return sweep_ != nullptr; }
    // The points of the sweep under way, or of the last one.
    const std::vector<SweepRecord>& records() const;

    // Replaces the step timer (a pending step is dropped); tests fire it by hand.
    void set_step_timer(std::unique_ptr<StepTimer> timer);
    StepTimer& step_timer() { return *timer_; }

  private:
    // The panel's points, its fields checked (a red message and no value when one is not
    // acceptable, or the bench is not connected).
    std::optional<std::vector<SweepPoint>> chosen_points();
    // What each point shares: band, gain state, IQ swap and modulation.
    OutputRequest common_request() const;
    void next_step();
    void schedule(std::chrono::milliseconds wait);
    void show_new_records();
    // The run is over, however it ended: the window usable again, the plot drawn.
    void end_run();
    void end_failed(const std::exception& failure);
    // "Sweep stopped after 2 of 5 points: 2 of 2 points applied"
    QString stopped_text(std::size_t total) const;
    QString counts_text() const;

    std::unique_ptr<StepTimer> timer_;
    std::unique_ptr<::Sweep> sweep_;
    std::vector<SweepRecord> records_;  // of the last sweep, once it is over
    std::size_t shown_ = 0;             // records already in the table
    QString last_save_folder_;
    bool measured_ = false;  // the sweep under way, or the last one, reads the sensor
};

}  // namespace controller
