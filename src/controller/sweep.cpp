/*
 * Runs the sweep panel's sweeps and the output-correction measurement on top of the core's sweep.
 * A sweep is built from the checked panel fields and then advanced one step per firing of the step
 * timer: next_step reads back a point awaiting it, ends the run when the core says it is finished,
 * or sends the next point and waits its dwell. Stop, RF Off's break-off, a failure and the window
 * closing each end through end_run. end_run moves the core's records into records_ and drops the
 * core sweep, so running() and records() switch from the live sweep to the kept result. The output
 * correction runs synchronously in one call and reports each levelled point through a callback.
 */
#include "controller/sweep.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <iostream>

#include "bands/bands.h"
#include "bench_action.h"
#include "controller/bench_gate.h"
#include "controller/controller.h"
#include "controller/corrections.h"
#include "controller/file_dialog.h"
#include "controller/guarded.h"
#include "controller/trace.h"
#include "errors.h"
#include "levelling.h"
#include "model.h"
#include "output_correction.h"
#include "sweep_plot.h"  // and the core sweep
#include "unit_text.h"
#include "widgets/mainwindow.h"
#include "widgets/sweep.h"

namespace controller {

namespace {

using Field = widgets::Sweep::Field;

// The event loop's own single-shot timer.
class QtStepTimer : public StepTimer {
  public:
    // The timer is single-shot, so each firing gives exactly one step, and the next step comes
    // only when a step schedules it. `due` is checked at each timeout, so a timer that fires
    // before it is assigned does nothing.
    QtStepTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (due) due();
        });
    }
    // QTimer::start restarts a timer already running, so a new wait replaces the one pending
    // rather than adding a second firing.
    void start(std::chrono::milliseconds wait) override {
        timer_.start(static_cast<int>(wait.count()));
    }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QString level_text(double dBm) {
    return text(shown_quantity(dBm, Unit::dBm));
}

// An absent level gives an empty text, so its table cell stays blank rather than showing a number.
QString level_text(const std::optional<double>& dBm) {
    return dBm ? level_text(*dBm) : QString();
}

// Only the first character is upper-cased ("start after stop" becomes "Start after stop"), and an
// empty message is returned unchanged.
QString capitalised(QString message) {
    if (!message.isEmpty()) message[0] = message[0].toUpper();
    return message;
}

// "Point 12 of 50: 28 GHz, -10 dBm"
QString point_text(std::size_t index, std::size_t total, double frequency_Hz, double power_dBm) {
    // The index is zero-based and is shown one-based: index 11 of 50 at 28 GHz and -10 dBm gives
    // the example above.
    return QStringLiteral("Point %1 of %2: %3, %4")
        .arg(index + 1)
        .arg(total)
        .arg(text(format_frequency_Hz(frequency_Hz)), level_text(power_dBm));
}

}  // namespace

Sweep::Sweep(widgets::MainWindow* view, Model* model, Controller* parent)
    : SubController(view, model, parent) {
    // By default the sweep's steps are driven by the Qt event loop.
    set_step_timer(std::make_unique<QtStepTimer>());
}

// Only a sweep that changed the bench is ended here, and end_safely's result goes to standard
// error because the window may already be gone.
Sweep::~Sweep() {
    // The last way out: a sweep still under way when the controller goes leaves no RF on.
    if (sweep_ && sweep_->changed_bench())
        std::cerr << "XMU Control: the sweep under way was dropped: "
                  << safe_state_text(sweep_->end_safely()) << std::endl;
}

void Sweep::set_step_timer(std::unique_ptr<StepTimer> timer) {
    // The old timer is stopped before it is replaced, so its pending step is dropped. The new
    // timer is dereferenced at once, so it must not be null.
    if (timer_) timer_->stop();
    timer_ = std::move(timer);
    // Each step runs through guarded under its trace name, the same way the connected slots do.
    timer_->due = [this] { guarded("controller.sweep_step()", [this] { next_step(); }); };
}

void Sweep::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::sweep_start_stop_clicked, this,
                    &Sweep::start_or_stop, "controller.start_or_stop_sweep()");
    connect_guarded(view_, &widgets::MainWindow::save_sweep_clicked, this, &Sweep::save_results,
                    "controller.save_sweep()");
    connect_guarded(view_, &widgets::MainWindow::measure_output_correction_clicked, this,
                    &Sweep::measure_output_correction, "controller.measure_output_correction()");
    // Both the window closing and the application quitting call end_on_exit, so it can run twice;
    // the second call returns early because the first one has ended the run.
    connect_guarded(view_, &widgets::MainWindow::closing, this, &Sweep::end_on_exit,
                    "controller.end_sweep_on_exit()");
    // Without an application object, for example in a test, only the window's signal is connected.
    if (auto* app = QCoreApplication::instance())
        connect_guarded(app, &QCoreApplication::aboutToQuit, this, &Sweep::end_on_exit,
                        "controller.end_sweep_on_exit()");
}

void Sweep::end_on_exit() {
    // A point still awaited is broken off first, and end_on_exit is called again once the gate is
    // idle. The sweep is then stopped as on Stop, and the window's resulting message is copied to
    // standard error.
    if (!running()) return;
    // A point awaited now ends first, broken off; the sweep stops once it has.
    if (controller()->gate().waiting()) {
        controller()->gate().break_off("the window was closed");
        controller()->gate().when_idle([this] { end_on_exit(); });
        return;
    }
    stop_sweep();
    std::cerr << "XMU Control: the sweep under way was stopped as the window closed: "
              << view_->message_text().toStdString() << std::endl;
}

void Sweep::update_subview_from_model() {
    // The band list is rebuilt only when the view is connected and the model has its bands;
    // otherwise the panel keeps its current list. Names and labels are appended in the same order,
    // so each label sits at the same position as its name.
    if (!view_->is_connected() || !model_->bands()) return;
    QStringList names, labels;
    for (const auto& [name, definition] : model_->band_table().definitions()) {
        names << text(name);
        labels << text(band_label(definition));
    }
    view_->sweep_panel()->set_bands(names, labels);
}

const std::vector<SweepRecord>& Sweep::records() const {
    // While a sweep runs, its records come from the core sweep; after end_run they come from the
    // copy kept here.
    return sweep_ ? sweep_->records() : records_;
}

void Sweep::start_or_stop() {
    if (running())
        stop_sweep();
    else
        start_sweep();
}

std::optional<std::vector<SweepPoint>> Sweep::chosen_points() {
    widgets::Sweep* panel = view_->sweep_panel();
    // The fields are checked in table order and only the first bad one is reported. The step field
    // is needed only when the panel sweeps by step.
    const struct {
        Field field;
        bool needed;
        const char* message;
    } checks[] = {
        {Field::START, true, "*Enter valid start frequency"},
        {Field::STOP, true, "*Enter valid stop frequency"},
        {Field::STEP, panel->by_step(), "*Enter valid step"},
        {Field::LEVEL, true, "*Enter valid sweep level"},
    };
    for (const auto& check : checks) {
        if (!check.needed || panel->has_acceptable(check.field)) continue;
        // Also when asked from the Calibration tab: the field is shown where it can be fixed.
        view_->set_tab_index(to_int(Tabs::SWEEP));
        panel->focus_and_select(check.field);
        view_->show_field_error(QString::fromLatin1(check.message));
        return std::nullopt;
    }
    // The bench connection is checked only after every field has passed.
    if (!model_->is_connected()) {
        view_->show_error(QStringLiteral("*Connect the instruments first"));
        return std::nullopt;
    }
    try {
        // These dereferences rely on the checks above having found each needed field acceptable.
        const double start_Hz = *panel->start_Hz();
        const double stop_Hz = *panel->stop_Hz();
        const double power_dBm = *panel->power_dBm();
        return panel->by_step()
                   ? sweep_points_by_step(start_Hz, stop_Hz, *panel->step_Hz(), power_dBm)
                   : sweep_points_by_count(start_Hz, stop_Hz, panel->points(), power_dBm);
    } catch (const SweepListError& e) {
        // A point list that cannot be built, for example with a step that does not fit, is shown
        // with its message capitalised.
        view_->show_error(QStringLiteral("*") + capitalised(QString::fromStdString(e.what())));
        return std::nullopt;
    }
}

OutputRequest Sweep::common_request() const {
    const widgets::Sweep* panel = view_->sweep_panel();
    OutputRequest common;
    common.band = panel->band().toStdString();
    common.gain_state = panel->gain_state().toStdString();
    common.iq_swap = panel->iq_swap().toStdString();
    common.mod = panel->mod();
    return common;
}

void Sweep::start_sweep() {
    trace("controller.start_sweep()");
    view_->clear_error();
    widgets::Sweep* panel = view_->sweep_panel();
    auto points = chosen_points();
    if (!points) return;
    SweepRequest request;
    request.points = std::move(*points);
    request.common = common_request();
    request.dwell = std::chrono::milliseconds(panel->dwell_ms());
    request.rf_off_at_end = panel->rf_off_at_end();
    // Only with a sensor: the panel offers neither choice without one.
    const bool sensor = model_->sensor_instr() != nullptr;
    // When levelling with the sensor is chosen, the request also measures. Without a sensor,
    // neither measuring nor levelling is set, whatever the panel holds.
    request.measure = sensor && (panel->measure() || panel->level_with_sensor());
    if (sensor && panel->level_with_sensor()) request.level = LevellingSettings{};
    // The value is kept for this run so that the table's and the CSV's columns match what the run
    // read.
    measured_ = request.measure;

    const std::size_t total = request.points.size();
    // From here on running() is true. shown_ is reset so that the table starts again from the
    // first record.
    sweep_ = std::make_unique<::Sweep>(*model_, std::move(request));
    records_.clear();
    shown_ = 0;
    // What the window shows from now on is what the sweep sends.
    controller()->set_use_default_output_settings(false);
    panel->clear_results(measured_);
    panel->set_can_save(false);
    panel->set_progress(0, static_cast<int>(total));
    panel->set_current_point(QStringLiteral("Sweep of %1 points started").arg(total));
    panel->set_running(true);
    view_->set_sweep_running(true);
    // The first step runs on a later turn of the event loop, after the panel has repainted as
    // running.
    schedule(std::chrono::milliseconds(0));
}

void Sweep::schedule(std::chrono::milliseconds wait) {
    timer_->start(wait);
}

void Sweep::next_step() {
    if (!sweep_) return;
    try {
        // A point sent on the previous step is read back before anything else, so its record is
        // shown before the run can end.
        if (sweep_->awaiting_read_back()) {
            sweep_->read_back();
            show_new_records();
        }
        if (sweep_->finished()) {
            // The core's finish result is taken first, and end_run then moves the records into
            // records_. After that, counts_text and count_sweep see the whole run.
            const std::optional<SafeState> safe = sweep_->finish();
            end_run();
            guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
            QString message = QStringLiteral("Sweep done: ") + counts_text();
            // Example: 5 applied points with RF off at the end give "Sweep done: 5 of 5 points
            // applied; " followed by the safe-state text.
            if (safe) {
                const std::string off = safe_state_text(*safe);
                if (!off.empty()) message += QStringLiteral("; ") + text(off);
            }
            const SweepCounts counts = count_sweep(records_);
            // A count of 1 gives "1 point"; a count of 3 gives "3 points".
            const auto points = [](std::size_t n) {
                return n == 1 ? QStringLiteral("1 point") : QStringLiteral("%1 points").arg(n);
            };
            // RF off at the end is part of the sweep: one not read back is a failure.
            if (safe && !safe->confirmed())
                view_->show_error(QStringLiteral("*") + message);
            else if (counts.warned > 0)
                show_success(message, {"see the warnings of " +
                                       points(counts.warned).toStdString() + " in the table"});
            else
                show_success(message);
            return;
        }
        // The number of points done so far is the index of the next point to send.
        const std::size_t index = sweep_->done();
        const SweepPoint& point = sweep_->request().points[index];
        // A point that was sent waits its dwell before being read back. Any other result gets no
        // dwell: the records so far are shown and the next step follows on the next turn.
        if (sweep_->send_next() == ::Sweep::Step::SENT) {
            view_->sweep_panel()->set_current_point(
                point_text(index, sweep_->size(), point.frequency_Hz, point.power_dBm) +
                QStringLiteral(", sent"));
            schedule(sweep_->request().dwell);
        } else {
            show_new_records();
            schedule(std::chrono::milliseconds(0));
        }
    } catch (const std::exception& e) {
        // Any failure of a step ends the run; no further step is scheduled.
        end_failed(e);
    }
}

void Sweep::stop_sweep() {
    trace("controller.stop_sweep()");
    if (!sweep_) return;
    view_->clear_error();
    // The timer is stopped before the core stops, so no step can fire during the stop. The total
    // is taken before end_run drops the core sweep.
    timer_->stop();
    const std::size_t total = sweep_->size();
    try {
        const SafeState safe = sweep_->stop();
        end_run();
        guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
        QString message = stopped_text(total);
        const std::string off = safe_state_text(safe);
        if (!off.empty()) message += QStringLiteral("; ") + text(off);
        // A safe state that is not confirmed turns the stop message red, even if every point was
        // applied.
        if (safe.confirmed())
            show_success(message);
        else
            view_->show_error(QStringLiteral("*") + message);
    } catch (const std::exception& e) {
        end_failed(e);
    }
}

QString Sweep::stopped_text(std::size_t total) const {
    // records() is read after end_run, from the kept records. Example: 2 records of a 5-point
    // sweep gives "Sweep stopped after 2 of 5 points: 2 of 2 points applied".
    return QStringLiteral("Sweep stopped after %1 of %2 points: %3")
        .arg(records().size())
        .arg(total)
        .arg(counts_text());
}

// There is no update cycle and no message here; the caller shows the returned text. Without a
// sweep, the text is empty.
QString Sweep::break_off(const char* why) {
    trace("controller.break_off_sweep()");
    if (!sweep_) return {};
    timer_->stop();
    const std::size_t total = sweep_->size();
    sweep_->break_off(why);
    end_run();
    return stopped_text(total);
}

void Sweep::end_failed(const std::exception& failure) {
    log_failure("controller.sweep_step()", failure);
    // RF Off broke the point under way off: RF Off tells how the sweep ended.
    if (controller()->rf_off_pending()) {
        const std::size_t total = sweep_ ? sweep_->size() : records_.size();
        end_run();
        controller()->note_stopped(stopped_text(total));
        return;
    }
    end_run();
    // The panels show what the instruments hold now, a lost link included.
    guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
    QString message = text(failure.what());
    // A broken-off point's message is shown as it is; any other failure is prefixed with "Sweep
    // stopped: ".
    if (!dynamic_cast<const ActionBrokenOff*>(&failure))
        message = QStringLiteral("Sweep stopped: ") + text(failure_text(failure));
    view_->show_error(QStringLiteral("*") + message);
}

void Sweep::show_new_records() {
    widgets::Sweep* panel = view_->sweep_panel();
    const auto& done = sweep_->records();
    // shown_ marks how many records are already in the table, so each record is added exactly
    // once, however often this is called.
    for (; shown_ < done.size(); ++shown_) {
        const SweepRecord& r = done[shown_];
        widgets::Sweep::Row row;
        row.frequency = text(format_frequency_Hz(r.frequency_Hz));
        row.level = level_text(r.power_dBm);
        row.verdict = QString::fromLatin1(to_text(r.verdict));
        row.if_level_sent = level_text(r.if_generator_power_dBm);
        row.output_estimate = level_text(r.output_estimate_dBm);
        row.measured = level_text(r.measured_dBm);
        row.message = text(sweep_record_message(r));
        // Warnings are joined onto the record's message: an empty message with warnings a and b
        // gives "warning: a; warning: b".
        for (const auto& warning : r.warnings)
            row.message += (row.message.isEmpty() ? QStringLiteral("warning: ")
                                                  : QStringLiteral("; warning: ")) +
                           text(warning);
        panel->add_result(row);
        panel->set_current_point(point_text(r.index, sweep_->size(), r.frequency_Hz, r.power_dBm) +
                                 QStringLiteral(", ") + row.verdict);
    }
    // Progress is updated even when no new record came.
    panel->set_progress(static_cast<int>(done.size()), static_cast<int>(sweep_->size()));
}

void Sweep::end_run() {
    timer_->stop();
    if (sweep_) {
        // Records not yet shown go into the table before they are taken from the core. Resetting
        // sweep_ makes running() false.
        show_new_records();
        records_ = sweep_->take_records();
        sweep_.reset();
    }
    widgets::Sweep* panel = view_->sweep_panel();
    panel->set_running(false);
    // Save is offered only when the last run left rows. The plot is always redrawn from the kept
    // records.
    panel->set_can_save(!records_.empty());
    view_->set_sweep_running(false);
    view_->set_sweep_plot(sweep_plot_content(records_));
}

QString Sweep::counts_text() const {
    const auto& done = records();
    const SweepCounts counts = count_sweep(done);
    // Example: 5 records with 3 applied, 1 refused and 1 failed give "3 of 5 points applied, 1
    // refused, 1 failed". A count of zero refused or zero failed is left out.
    QString shown = QStringLiteral("%1 of %2 points applied").arg(counts.applied).arg(done.size());
    if (counts.refused > 0) shown += QStringLiteral(", %1 refused").arg(counts.refused);
    if (counts.failed > 0) shown += QStringLiteral(", %1 failed").arg(counts.failed);
    return shown;
}

void Sweep::save_results() {
    trace("controller.save_sweep()");
    view_->clear_error();
    // Nothing is saved while a sweep runs or when there are no rows.
    if (running() || records_.empty()) return;
    const auto chosen =
        get_save_file_name(view_, QStringLiteral("Save sweep"),
                           path_in_folder(last_save_folder_, QStringLiteral("xmu_sweep.csv")),
                           QStringLiteral("CSV table (*.csv)"));
    if (!chosen) return;
    // measured_ chooses the columns, so the header and every row belong to the same run. Each line
    // ends with a newline, the last one included.
    std::string table = sweep_csv_header(measured_) + '\n';
    for (const auto& r : records_) table += sweep_csv_row(r, measured_) + '\n';
    const QString name = QFileInfo(*chosen).fileName();
    if (!write_whole_file(*chosen, table)) {
        view_->show_error(QStringLiteral("*cannot save '%1'").arg(name));
        return;
    }
    // The folder is remembered only after a successful write.
    last_save_folder_ = QFileInfo(*chosen).absolutePath();
    view_->show_success(QStringLiteral("'%1' saved successfully").arg(name));
}

void Sweep::measure_output_correction() {
    trace("controller.measure_output_correction()");
    view_->clear_error();
    if (running()) return;
    if (!model_->sensor_instr()) {
        view_->show_error(QStringLiteral("*Connect a power sensor on Remote Access first"));
        return;
    }
    const auto points = chosen_points();
    if (!points) return;
    std::vector<double> frequencies_Hz;
    for (const SweepPoint& point : *points) frequencies_Hz.push_back(point.frequency_Hz);
    // Every point carries the panel's single level, so the first point's level is used for all of
    // them.
    const double power_dBm = points->front().power_dBm;

    auto chosen = get_save_file_name(
        view_, QStringLiteral("Save output correction"),
        path_in_folder(last_save_folder_, QStringLiteral("xmu_output_correction.csv")),
        QStringLiteral("CSV table (*.csv)"));
    if (!chosen) return;
    QString name = QFileInfo(*chosen).fileName();
    // Here the folder is remembered as soon as it is chosen, before anything is measured.
    last_save_folder_ = QFileInfo(*chosen).absolutePath();

    widgets::Sweep* panel = view_->sweep_panel();
    const auto total = static_cast<int>(frequencies_Hz.size());
    panel->set_progress(0, total);
    panel->set_current_point(QStringLiteral("Output correction of %1 points started").arg(total));
    panel->set_running(true);
    view_->set_sweep_running(true);
    // The Calibration tab's table of the correction fills as the points are measured.
    view_->set_output_correction_points({});
    controller()->set_use_default_output_settings(false);
    // The points measured so far, kept whatever ends the run.
    const OutputRequest common = common_request();
    MeasuredCorrection result;
    int done = 0;
    // This saves whatever was measured before a failure to the chosen file, without loading it,
    // and gives the text to append to the message. With nothing measured, no file is written.
    const auto saved_partly = [&]() -> QString {
        const OutputCorrection& measured = result.correction;
        const std::size_t count = measured.frequencies_Hz().size();
        if (count == 0) return QStringLiteral("; nothing was measured");
        const QString points = count == 1 ? QStringLiteral("the 1 point measured")
                                          : QStringLiteral("the %1 points measured").arg(count);
        try {
            measured.save(chosen->toStdString());
        } catch (const OutputCorrectionError& e) {
            return QStringLiteral("; %1 could not be saved: %2").arg(points, text(e.what()));
        }
        return QStringLiteral("; %1 (%2) saved in '%3', not loaded")
            .arg(points, text(measured.range_text()), name);
    };
    // This makes the window usable again and brings every panel up to date. It runs on every path
    // once the measurement returns or throws.
    const auto finish = [&] {
        panel->set_running(false);
        view_->set_sweep_running(false);
        guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
    };

    std::optional<Refusal> refusal;
    try {
        CorrectionProgress progress;
        // `done` counts the completed points for the progress bar, and `index` picks the point's
        // frequency.
        progress.point_done = [&](std::size_t index, const LevellingResult& levelled) {
            panel->set_progress(++done, total);
            const auto [frequency, correction] =
                correction_point_texts(frequencies_Hz[index], levelled.plan.if_offset_dB);
            view_->add_output_correction_point(frequency, correction);
            panel->set_current_point(
                QStringLiteral("Correction point %1 of %2: %3, %4 after %5 steps")
                    .arg(index + 1)
                    .arg(total)
                    .arg(frequency, correction)
                    .arg(levelled.steps.size()));
        };
        // A refusal is an ordinary result, not an exception; it is shown after finish, and nothing
        // is saved.
        refusal = ::measure_output_correction(*model_, common, frequencies_Hz, power_dBm,
                                              LevellingSettings{}, result, progress);
    } catch (const std::exception& e) {
        log_failure("controller.measure_output_correction()", e);
        // The partial save happens before the update cycle, and its text goes into either RF Off's
        // note or the red message.
        const QString partly = saved_partly();
        finish();
        if (controller()->rf_off_pending()) {
            controller()->note_stopped(QStringLiteral("Output correction stopped") + partly);
            return;
        }
        // A point broken off says so itself ("Output correction stopped: ...").
        const QString why = dynamic_cast<const ActionBrokenOff*>(&e)
                                ? text(without_mark(e.what()))
                                : QStringLiteral("Output correction stopped: ") +
                                      text(without_mark(failure_text(e)));
        view_->show_error(QStringLiteral("*") + why + partly);
        return;
    }
    finish();
    if (refusal) {
        view_->show_error(text(refusal->message));
        return;
    }
    // A file that cannot be written: the operator is asked for another place, and a correction
    // saved nowhere still corrects this session rather than being lost.
    std::optional<QString> where = chosen;
    // When saving fails, the user is asked for another file until a save works or is cancelled.
    // Each new dialog opens at the path that last failed.
    while (true) {
        try {
            result.correction.save(where->toStdString());
            break;
        } catch (const OutputCorrectionError& e) {
            const QString why = text(e.what());
            view_->show_error(QStringLiteral("*") + why);
            where = get_save_file_name(view_, QStringLiteral("Save output correction elsewhere"),
                                       *where, QStringLiteral("CSV table (*.csv)"));
            if (!where) {
                // On cancel, the correction is set in the model unsaved.
                model_->set_output_correction(result.correction);
                guarded("controller.update_view_from_model()",
                        [this] { update_view_from_model(); });
                view_->show_error(QStringLiteral("*Output correction measured but not saved (%1): "
                                                 "it corrects this session only")
                                      .arg(why));
                return;
            }
        }
    }
    chosen = where;
    name = QFileInfo(*chosen).fileName();
    last_save_folder_ = QFileInfo(*chosen).absolutePath();
    // The correction is loaded from the file just written. If loading fails, the model's last
    // correction error is shown, or an empty text when it has none.
    if (!model_->load_output_correction(chosen->toStdString())) {
        view_->show_error(QStringLiteral("*Output correction saved in '%1' but not loaded: %2")
                              .arg(name, text(model_->last_correction_error().value_or(""))));
        return;
    }
    remember_cables(*model_);
    guarded("controller.update_view_from_model()", [this] { update_view_from_model(); });
    std::vector<std::string> warnings;
    // Skipped points turn the success message amber; otherwise it is green.
    if (const auto skipped = skipped_points_warning(result)) warnings.push_back(*skipped);
    show_success(QStringLiteral("Output correction of %1 points saved in '%2' and loaded")
                     .arg(result.correction.frequencies_Hz().size())
                     .arg(name),
                 warnings);
}

}  // namespace controller
