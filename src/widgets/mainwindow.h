#pragma once

#include <QByteArray>
#include <QColor>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "mode.h"
#include "plot_data.h"

namespace Ui {
class MainWindow;
}

namespace widgets {

class PlaceholderLook;
class PowerLevels;
class Sweep;

// The program's only window and the whole view. Controllers reach the panels through the
// flat set of accessors below (the view facade); the form `ui` is public so that a controller
// may reach a panel's inner field where it must. Nothing is cached here: every accessor reads
// or writes a panel.
//
// Note: the window's own connect()/disconnect() hide QObject's; inside this class the Qt
// functions are called as QObject::connect.
class MainWindow : public QMainWindow {
    Q_OBJECT
    // The colour of the entry fields' placeholder texts; the style sheet sets it.
    Q_PROPERTY(QColor placeholderColor READ placeholder_color WRITE set_placeholder_color)
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    std::unique_ptr<Ui::MainWindow> ui;

    // --- own operations
    void connect();     // connected appearance: panels enabled
    void disconnect();  // disconnected appearance: panels disabled
    bool is_locked() const;
    void update_control_mode();
    void show_error(const QString& message);
    // A red message about the field that has the keyboard focus, whose text does not read
    // ("*Enter valid start frequency"): it goes as soon as the field's text reads, unless
    // another message has replaced it.
    void show_field_error(const QString& message);
    void show_success(const QString& message);
    // The message shown now, whole.
    QString message_text() const;
    // Amber: done, with something the operator must know.
    void show_warning(const QString& message);

    // The busy line beside the message: what the bench waits for, with Cancel. While it shows,
    // the panels of the bench's tabs cannot be used (the tabs still switch, and Help and Plots
    // stay in reach); RF Off, Cancel and the message log always can. Hiding it gives each panel
    // back the state that connect(), disconnect() and set_sweep_running() left it in. Neither
    // changes the window's size.
    void show_busy(const QString& text);
    void hide_busy();
    bool is_busy_shown() const;
    QString busy_text() const;

    // Every message shown (show_message() and the three above), each as "hh:mm:ss  text" with
    // its whole text, oldest first; kept after the message label has cleared itself.
    QStringList message_log_entries() const;
    // Shows the message log (beside the window, the first time) and raises it.
    void open_message_log();
    bool is_message_log_open() const;

    // --- view facade
    int tab_index() const;
    void set_tab_index(int index);

    QString if_ip_address() const;
    void set_if_ip_address(const QString& address);
    QString lo_ip_address() const;
    void set_lo_ip_address(const QString& address);
    QString xmu_ip_address() const;
    void set_xmu_ip_address(const QString& address);
    // The optional power sensor on the converter's output; empty: none.
    QString sensor_ip_address() const;
    void set_sensor_ip_address(const QString& address);
    bool has_acceptable_if_ip_address() const;
    bool has_acceptable_lo_ip_address() const;
    bool has_acceptable_xmu_ip_address() const;
    void focus_if_ip_address();
    void focus_lo_ip_address();
    void focus_xmu_ip_address();
    void select_if_ip_address();
    void select_lo_ip_address();
    void select_xmu_ip_address();
    bool is_connected() const;
    void set_is_connected(bool connected);

    std::optional<QString> if_in_corrections_filename() const;
    void set_if_in_corrections_filename(const std::optional<QString>& filename);
    std::optional<QString> lo_in_corrections_filename() const;
    void set_lo_in_corrections_filename(const std::optional<QString>& filename);
    std::optional<QString> xmu_out_corrections_filename() const;
    void set_xmu_out_corrections_filename(const std::optional<QString>& filename);
    void choose_if_in_corrections();
    void choose_lo_in_corrections();
    void choose_xmu_out_corrections();
    std::optional<QString> output_correction_filename() const;
    void set_output_correction_filename(const std::optional<QString>& filename);
    // The output correction's points under its file (frequency and correction texts), and one
    // more as a measurement takes it.
    void set_output_correction_points(const std::vector<std::pair<QString, QString>>& points);
    void add_output_correction_point(const QString& frequency, const QString& correction);
    void choose_output_correction();
    // What a connected power sensor offers: "Level with sensor", measuring sweeps and
    // "Measure output correction...".
    void set_sensor_connected(bool connected);

    PowerLevels* power_levels() const;
    Sweep* sweep_panel() const;
    // While a sweep runs, the other tabs' controls (connection, calibration, controls, converter
    // info) cannot be used; the sweep panel offers Stop alone.
    void set_sweep_running(bool running);

    std::optional<Mode> control_mode() const;
    void set_control_mode(Mode mode);

    // The panels' check boxes, selectors and fields show what the bench reads; no value shows
    // unknown (an unknown check box reads as not ticked, an unknown selector as "").
    bool output_on() const;
    void set_output_on(std::optional<bool> on);
    bool output_mod() const;
    void set_output_mod(std::optional<bool> mod);
    std::optional<double> output_frequency_Hz() const;
    void set_output_frequency_Hz(std::optional<double> frequency_Hz);
    std::optional<double> output_power_dBm() const;
    void set_output_power_dBm(std::optional<double> power_dBm);
    QString band() const;
    void set_band(const std::optional<QString>& band);
    QStringList bands() const;
    // The band names, and what the band selector lists of each (band_label()).
    void set_bands(const QStringList& bands, const QStringList& labels = {});
    QString output_iq_swap() const;
    void set_output_iq_swap(const std::optional<QString>& state);
    QString gain_state() const;
    void set_gain_state(const std::optional<QString>& state);
    QStringList gain_states() const;
    void set_gain_states(const QStringList& states);
    std::optional<double> gain_dB() const;
    void set_gain_dB(std::optional<double> gain_dB);
    void select_auto();
    // See OutputSettings::select_band_and_iq_swap().
    void select_output_band_and_iq_swap(const QString& band, const QString& iq_swap);
    bool has_acceptable_output_frequency() const;
    bool has_acceptable_output_power() const;
    void focus_output_frequency();
    void focus_output_power();
    void select_output_frequency();
    void select_output_power();

    bool if_on() const;
    void set_if_on(std::optional<bool> on);
    bool if_mod() const;
    void set_if_mod(std::optional<bool> mod);
    bool if_iq_swap() const;
    void set_if_iq_swap(std::optional<bool> swap);
    std::optional<double> if_frequency_Hz() const;
    void set_if_frequency_Hz(std::optional<double> frequency_Hz);
    std::optional<double> if_power_dBm() const;
    void set_if_power_dBm(std::optional<double> power_dBm);
    std::optional<double> if_pep_dBm() const;
    void set_if_pep_dBm(std::optional<double> pep_dBm);
    bool has_acceptable_if_frequency() const;
    bool has_acceptable_if_power() const;
    void focus_if_frequency();
    void focus_if_power();
    void select_if_frequency();
    void select_if_power();

    bool lo_on() const;
    void set_lo_on(std::optional<bool> on);
    std::optional<double> lo_frequency_Hz() const;
    void set_lo_frequency_Hz(std::optional<double> frequency_Hz);
    std::optional<double> lo_power_dBm() const;
    void set_lo_power_dBm(std::optional<double> power_dBm);
    bool has_acceptable_lo_frequency() const;
    bool has_acceptable_lo_power() const;
    void focus_lo_frequency();
    void focus_lo_power();
    void select_lo_frequency();
    void select_lo_power();

    std::optional<double> ambient_temp_C() const;
    void set_ambient_temp_C(std::optional<double> temp_C);
    std::optional<double> input_temp_C() const;
    void set_input_temp_C(std::optional<double> temp_C);
    std::optional<double> output_temp_C() const;
    void set_output_temp_C(std::optional<double> temp_C);

    QString gui_version() const;
    void set_gui_version(const QString& version);
    QString firmware_version() const;
    void set_firmware_version(const std::optional<QString>& version);

    // Plots: what each plot shows, every curve shown, and both plots as a PNG picture.
    void set_correction_plot(const PlotContent& content);
    const PlotContent& correction_plot() const;
    void set_gain_plot(const PlotContent& content);
    const PlotContent& gain_plot() const;
    std::vector<PlotCurve> plot_curves() const;
    bool save_plots_image(const QString& path);
    // The last sweep's levels over frequency.
    void set_sweep_plot(const PlotContent& content);
    const PlotContent& sweep_plot() const;

    void show_message(const QString& message, const QString& color);
    void clear_error();

    QColor placeholder_color() const;
    void set_placeholder_color(const QColor& color);

    // True once the window has been painted on screen for the first time; first_painted()
    // follows that first paint, once it is done.
    bool has_been_painted() const { return painted_; }

    // The smallest size the window can be made once shown: every page scrolls within its tab,
    // so nothing overlaps down to this size. It opens at the size its pages ask for whole.
    static constexpr int kMinimumWidth = 640;
    static constexpr int kMinimumHeight = 480;

  signals:
    void connect_clicked();
    void preset_if_clicked();
    void preset_lo_clicked();
    void preset_xmu_clicked();
    void load_if_in_corrections_clicked();
    void load_lo_in_corrections_clicked();
    void load_xmu_out_corrections_clicked();
    void load_output_correction_clicked();
    void download_calibration_clicked();
    void control_mode_changed(const QString& text);
    void adjust_output_carrier_leakage_clicked();
    void apply_output_clicked();
    void level_output_clicked();
    void measure_output_correction_clicked();
    void adjust_if_carrier_leakage_clicked();
    void apply_if_clicked();
    void apply_lo_clicked();
    void refresh_temperature_clicked();
    void export_plots_clicked();
    void sweep_start_stop_clicked();
    void save_sweep_clicked();
    // "Open set-up..." and "Save set-up..." on the Remote Access tab.
    void open_setup_clicked();
    void save_setup_clicked();
    void first_painted();
    // RF Off: its button, or Ctrl+Shift+O anywhere in the program. Offered whatever the window
    // shows: disconnected, busy or in a sweep.
    void rf_off_clicked();
    // Cancel on the busy line.
    void cancel_clicked();
    // The window is closing: whatever runs on the bench must end safely now.
    void closing();

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void set_panels_enabled(bool enabled);
    // Each tab page in a scroll area of its own (object name "<page>Scroll").
    void put_pages_in_scroll_areas();
    void add_setup_buttons();
    // The tab pages' own enabled state, from the busy line and a running sweep.
    void update_pages_enabled();
    void place_message_log();
    // The Help tab's text, with the session's settings file and logs folder.
    void fill_help();

    PlaceholderLook* placeholder_look_;
    QMetaObject::Connection field_error_;  // the field a message is about, while it is shown
    bool sweep_running_ = false;
    bool message_log_placed_ = false;
    QByteArray schematic_data_;  // until the schematic is first drawn
    bool painted_ = false;
    bool shown_once_ = false;
    bool paint_seen_ = false;
};

}  // namespace widgets
