#pragma once

#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace Ui {
class Sweep;
}

namespace widgets {

// The output sweep: a range of output frequencies (by step or by number of points) at one
// level, what every point shares of an Output Control request (band, gain state, IQ swap,
// modulation), the dwell at each point and whether RF goes off at the end; with a power sensor,
// whether each point is measured or levelled, and "Measure output correction..." over the
// range; Start/Stop, the progress, the point under way and a table of the points done, which
// "Save CSV..." writes. While a sweep runs, only Stop can be used here.
class Sweep : public QGroupBox {
    Q_OBJECT
  public:
    explicit Sweep(QWidget* parent = nullptr);
    ~Sweep() override;

    std::unique_ptr<Ui::Sweep> ui;

    // The fields that are checked before a sweep starts.
    enum class Field { START, STOP, STEP, LEVEL };

    std::optional<double> start_Hz() const;
    void set_start_Hz(std::optional<double> frequency_Hz);
    std::optional<double> stop_Hz() const;
    void set_stop_Hz(std::optional<double> frequency_Hz);
    std::optional<double> step_Hz() const;
    void set_step_Hz(std::optional<double> frequency_Hz);
    // True: the points lie every step apart; false: a number of points spread over the range.
    // The field not chosen follows the range and the one chosen: Points shows the number of
    // points the step makes, Step the step between the points.
    bool by_step() const;
    void set_by_step(bool by_step);
    int points() const;
    void set_points(int points);
    std::optional<double> power_dBm() const;
    void set_power_dBm(std::optional<double> power_dBm);
    int dwell_ms() const;
    void set_dwell_ms(int dwell_ms);

    // "Auto" or a band name.
    QString band() const;
    // A band that is not listed leaves the selection as it is.
    void set_band(const QString& band);
    // The band names; "Auto" comes first. The selection stays when the new list holds it.
    // `labels`, when given, are what the list shows of each band (name and range).
    void set_bands(const QStringList& bands, const QStringList& labels = {});
    QString gain_state() const;
    void set_gain_state(const QString& state);
    // "Auto", "On" or "Off".
    QString iq_swap() const;
    void set_iq_swap(const QString& state);
    bool mod() const;
    void set_mod(bool mod);
    bool rf_off_at_end() const;
    void set_rf_off_at_end(bool off);
    // With a power sensor connected: each point read by the sensor after its dwell, and each
    // point levelled with it first. Neither can be chosen without a sensor.
    bool measure() const;
    void set_measure(bool measure);
    bool level_with_sensor() const;
    void set_level_with_sensor(bool level);
    bool sensor_connected() const { return sensor_connected_; }
    void set_sensor_connected(bool connected);

    bool has_acceptable(Field field) const;
    // Gives the field the keyboard focus and selects its text.
    void focus_and_select(Field field);

    // While running: every input disabled but Start/Stop, which reads "Stop".
    bool running() const { return running_; }
    void set_running(bool running);
    void set_progress(int done, int total);
    QString current_point() const;
    void set_current_point(const QString& text);

    // One row of the results table, as shown.
    struct Row {
        QString frequency;
        QString level;
        QString verdict;
        QString if_level_sent;
        QString output_estimate;
        QString measured;  // the sensor's reading; empty when the sweep does not measure
        QString message;
    };
    // `measured`: the table shows the sensor's column.
    void clear_results(bool measured = false);
    void add_result(const Row& row);
    int result_count() const;
    // "Save CSV..." can be used (when not running) while there are results to save, with the
    // bench connected or not.
    void set_can_save(bool can_save);
    // Without the bench nothing can be typed or started; the table and "Save CSV..." stay in
    // reach, so that the rows taken before a link was lost can still be saved.
    bool connected() const { return connected_; }
    void set_connected(bool connected);

  signals:
    void start_stop_clicked();
    void save_clicked();
    void measure_output_correction_clicked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void update_inputs_enabled();
    // The Message column: wide enough for its longest text, and filling the room left.
    void fit_message_column();
    // The field not chosen of Step and Points shows what the range and the chosen one make.
    void follow_range();

    bool running_ = false;
    bool following_ = false;
    int message_width_ = 0;  // of the longest message shown
    bool can_save_ = false;
    bool sensor_connected_ = false;
    bool connected_ = true;
};

}  // namespace widgets
