#pragma once

#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

#include "setup_file.h"

class Model;
namespace widgets {
class MainWindow;
}

namespace controller {

class BenchGate;
class Connection;
class SubController;
class Sweep;

// The top controller: owns the fourteen feature controllers and runs the update cycle.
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

    // The window's side of the instruments' exchange threads.
    BenchGate& gate() const { return *gate_; }
    Sweep* sweep() const { return sweep_; }

    bool use_default_output_settings() const { return use_default_output_settings_; }
    void set_use_default_output_settings(bool value) { use_default_output_settings_ = value; }
    // The output request of the set-up opened last: Output Control shows it in place of its
    // own defaults (after a connect, or at once when the set-up is opened while connected),
    // ready to be applied.
    const std::optional<SetupOutput>& default_output_request() const {
        return default_output_request_;
    }
    void set_default_output_request(const std::optional<SetupOutput>& request) {
        default_output_request_ = request;
    }

    // One full update cycle: every feature controller's update, in creation order. Re-entrant.
    // A feature controller whose read fails shows its part as unknown and the cycle goes on.
    // At the end of the outermost cycle, what it read is compared with what actions wrote; the
    // reads that failed and the values an instrument did not take are shown in red and kept in
    // last_cycle_problems().
    void update_view_from_model();
    // The problems the last finished cycle showed ("*..." texts); empty when it found none.
    const QStringList& last_cycle_problems() const { return last_cycle_problems_; }
    // The next cycle also says when the output lies outside the band in use (after the
    // generators or the converter's band were set directly).
    void check_output_band_in_next_cycle() { check_output_band_ = true; }
    void connect_qt_signals_and_slots();

    // Output Control's band and IQ swap as the operator chose them ("Auto" included), kept
    // while IF, LO Control's selectors show the bench's.
    void keep_locked_selectors(const QString& band, const QString& iq_swap) {
        locked_band_ = band;
        locked_iq_swap_ = iq_swap;
    }
    const QString& locked_band() const { return locked_band_; }
    const QString& locked_iq_swap() const { return locked_iq_swap_; }

    // RF Off was pressed and has yet to switch off: an action or a sweep it broke off tells
    // nothing of its own (note_stopped()), as one press gives one message, RF Off's.
    bool rf_off_pending() const { return rf_off_pending_; }
    void set_rf_off_pending(bool pending) {
        rf_off_pending_ = pending;
        if (!pending) stopped_by_rf_off_.clear();
    }
    // What RF Off stopped: "Apply stopped", "Sweep stopped after 2 of 5 points: ...".
    void note_stopped(const QString& what) { stopped_by_rf_off_ = what; }
    const QString& stopped_by_rf_off() const { return stopped_by_rf_off_; }

  private:
    bool rf_off_pending_ = false;
    QString locked_band_ = QStringLiteral("Auto");
    QString locked_iq_swap_ = QStringLiteral("Auto");
    QString stopped_by_rf_off_;
    widgets::MainWindow* view_;
    Model* model_;
    bool use_default_output_settings_ = false;
    std::optional<SetupOutput> default_output_request_;
    int cycle_depth_ = 0;
    bool check_output_band_ = false;
    QStringList cycle_failures_;  // this cycle's failed reads, as the operator reads them
    QStringList cycle_unknown_;   // what was shown as unknown because of them
    QStringList last_cycle_problems_;
    std::vector<SubController*> subcontrollers_;  // Qt children of this object
    Connection* connection_ = nullptr;            // the first of them
    Sweep* sweep_ = nullptr;
    BenchGate* gate_ = nullptr;  // a Qt child, made before the feature controllers
};

}  // namespace controller
