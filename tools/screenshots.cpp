// Takes a picture of every tab of the main window, for the user guide:
//   xmu-screenshots <folder>
// Runs the real window, model and controller on the simulated bench: first disconnected, then
// connected with cable corrections loaded and an output applied; the busy line of an exchange
// under way; then the save dialog of "Download", an Apply broken off by the converter's lost
// link, the window after the converter's link was lost at a temperature refresh, and the log of
// the messages shown on the way beside the window.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

#include "controller/controller.h"
#include "controller/file_dialog.h"
#include "errors.h"
#include "instrument/transport_factory.h"
#include "model.h"
#include "number_text.h"
#include "simulated/simulated_transport.h"
#include "ui_mainwindow.h"
#include "widgets/look.h"
#include "widgets/mainwindow.h"
#include "widgets/sweep.h"

namespace {

const char* const kTabNames[] = {"remote_access", "calibration", "controls", "sweep",
                                 "xmu_info",      "help",        "plots"};

// Once set, the converter goes away at its next message that begins so, as a lost network link
// does.
bool lose_converter = false;
const char* lose_at = "MEAS:TEMP";
// Once set, the converter is gone at once, with no message: a bench switched off while the
// window is idle. Read on the converter's thread.
std::atomic<bool> converter_switched_off{false};

// A simulated converter whose link can be lost, with the peer named as on a network.
class LosableTransport : public Transport {
  public:
    LosableTransport(std::unique_ptr<Transport> inner, std::string peer)
        : inner_(std::move(inner)), peer_(std::move(peer)) {}

    void open(int timeout_ms) override { inner_->open(timeout_ms); }
    void write(const QByteArray& bytes, int timeout_ms) override {
        if (lose_converter && bytes.startsWith(lose_at)) {
            lost_ = true;
            inner_->close();
        }
        if (lost_) throw InstrumentConnectionLost("closed the link");
        inner_->write(bytes, timeout_ms);
    }
    QByteArray read_line(int timeout_ms) override { return inner_->read_line(timeout_ms); }
    QByteArray read_exactly(std::size_t count, int timeout_ms) override {
        return inner_->read_exactly(count, timeout_ms);
    }
    QByteArray discard_pending() override { return inner_->discard_pending(); }
    bool connected() override { return !lost_ && !converter_switched_off && inner_->connected(); }
    void close() override { inner_->close(); }
    std::string peer_name() const override { return peer_; }

  private:
    std::unique_ptr<Transport> inner_;
    std::string peer_;
    bool lost_ = false;
};

void save_picture(const QPixmap& picture, const QString& folder, const QString& name) {
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!picture.save(file)) std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
}

void save(QWidget& widget, const QString& folder, const QString& name) {
    QApplication::processEvents();
    save_picture(widget.grab(), folder, name);
}

void save_tabs(widgets::MainWindow& window, const QString& folder, const QString& state) {
    for (int i = 0; i < window.ui->tabWidget->count(); ++i) {
        window.set_tab_index(i);
        save(window, folder, QStringLiteral("%1_%2").arg(state, kTabNames[i]));
    }
}

// A cable of `loss_at_50_GHz_dB` at 50 GHz, its loss growing with the square root of the
// frequency, with a small ripple: 0.05 to 50 GHz in 50 MHz steps.
QString write_cable(const QDir& folder, const QString& name, double loss_at_50_GHz_dB) {
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("! cable\n# GHz S DB R 50\n");
    for (int step = 1; step <= 1000; ++step) {
        const double f_GHz = step * 0.05;
        const double s21 = -loss_at_50_GHz_dB * std::sqrt(f_GHz / 50.0) +
                           0.04 * std::sin(f_GHz * 2.3) * std::sqrt(f_GHz / 50.0);
        const std::string value = number_text(std::round(s21 * 1000.0) / 1000.0);
        file.write(QByteArray::fromStdString(number_text(f_GHz) + " -30 0 " + value + " 0 " +
                                             value + " 0 -30 0\n"));
    }
    return path;
}

// A cable with a broken connector: it passes nothing at 20 GHz.
QString write_broken_cable(const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("! cable, connector broken\n# GHz S MA R 50\n");
    for (int step = 1; step <= 100; ++step) {
        const double f_GHz = step * 0.5;
        const double s21 = step == 40 ? 0.0 : std::pow(10.0, -1.6 * std::sqrt(f_GHz / 50.0) / 20.0);
        const std::string value = number_text(std::round(s21 * 10000.0) / 10000.0);
        file.write(QByteArray::fromStdString(number_text(f_GHz) + " 0.03 0 " + value + " 0 " +
                                             value + " 0 0.03 0\n"));
    }
    return path;
}

// The sweep the Sweep tab holds, run to its end and pictured as its tab beside the plots tab
// that draws it: "<folder>/<name>.png".
void save_sweep_with_plot(widgets::MainWindow& window, const QString& folder, const QString& name);

// A finished sweep over band 2 and beyond it (so that some points are refused), pictured as
// its tab beside the plots tab that draws it: "<folder>/connected_sweep.png".
// The Sweep tab shown, holding a sweep from `start_Hz` to `stop_Hz` every 250 MHz at -10 dBm in
// band 2, high gain, no dwell.
widgets::Sweep& type_sweep(widgets::MainWindow& window, double start_Hz, double stop_Hz) {
    window.set_tab_index(to_int(Tabs::SWEEP));
    auto& sweep = *window.sweep_panel();
    sweep.set_start_Hz(start_Hz);
    sweep.set_stop_Hz(stop_Hz);
    sweep.set_by_step(true);
    sweep.set_step_Hz(0.25e9);
    sweep.set_power_dBm(-10.0);
    sweep.set_band(QStringLiteral("2"));
    sweep.set_gain_state(QStringLiteral("High"));
    sweep.set_dwell_ms(0);
    return sweep;
}

void save_sweep(widgets::MainWindow& window, const QString& folder) {
    type_sweep(window, 23e9, 29.5e9);
    save_sweep_with_plot(window, folder, QStringLiteral("connected_sweep"));
}

// A sweep of band 2 levelled with the power sensor on the converter's output, on a converter
// whose true gain strays from its factory data: the measured level lies on the request, and the
// estimate beside it strays by what the IF level had to make up: "<folder>/levelled_sweep.png".
void save_levelled_sweep(widgets::MainWindow& window, const QString& folder) {
    // The sensor on the converter's output itself: no output cable between them.
    window.set_xmu_out_corrections_filename(std::nullopt);
    emit window.load_xmu_out_corrections_clicked();
    window.set_sensor_ip_address(QStringLiteral("192.168.10.30"));
    auto* connect = window.ui->connect->findChild<QPushButton*>(QStringLiteral("button"));
    if (window.is_connected()) connect->click();
    connect->click();
    auto& sweep = type_sweep(window, 24e9, 28.5e9);
    sweep.set_level_with_sensor(true);
    save_sweep_with_plot(window, folder, QStringLiteral("levelled_sweep"));
    sweep.set_level_with_sensor(false);
}

// Output Control's request levelled with the sensor: "<folder>/levelled_apply.png". Then an
// output correction measured over band 2 and loaded, on the corrections plot:
// "<folder>/output_correction_plot.png", and its points on the Calibration tab:
// "<folder>/output_correction_calibration.png" (its file is written as `correction_file`,
// which the caller removes).
void save_sensor_actions(widgets::MainWindow& window, const QString& folder,
                         const QString& correction_file) {
    window.set_tab_index(to_int(Tabs::CONTROLS));
    window.set_output_on(true);
    window.set_output_frequency_Hz(26e9);
    window.set_output_power_dBm(-10.0);
    emit window.level_output_clicked();
    save(window, folder, QStringLiteral("levelled_apply"));

    auto& sweep = type_sweep(window, 24e9, 28.5e9);
    sweep.set_step_Hz(0.5e9);
    controller::set_save_file_dialog(
        [&](QWidget*, const QString&, const QString&, const QString&) { return correction_file; });
    emit window.measure_output_correction_clicked();
    controller::set_save_file_dialog({});
    window.set_tab_index(to_int(Tabs::PLOTS));
    QApplication::processEvents();
    save(window, folder, QStringLiteral("output_correction_plot"));
    // Where it is loaded, with its points, and measured again from.
    window.set_tab_index(to_int(Tabs::CALIBRATION));
    save(window, folder, QStringLiteral("output_correction_calibration"));
}

void save_sweep_with_plot(widgets::MainWindow& window, const QString& folder, const QString& name) {
    auto& sweep = *window.sweep_panel();
    emit window.sweep_start_stop_clicked();
    while (sweep.running()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    const QPixmap sweep_tab = window.grab();
    window.set_tab_index(to_int(Tabs::PLOTS));
    QApplication::processEvents();
    const QPixmap plots_tab = window.grab();
    window.set_tab_index(to_int(Tabs::SWEEP));

    QPixmap both(sweep_tab.width() + plots_tab.width(),
                 std::max(sweep_tab.height(), plots_tab.height()));
    both.setDevicePixelRatio(sweep_tab.devicePixelRatio());
    both.fill(Qt::black);
    {
        QPainter painter(&both);
        painter.drawPixmap(0, 0, sweep_tab);
        painter.drawPixmap(sweep_tab.width() / sweep_tab.devicePixelRatio(), 0, plots_tab);
    }
    save_picture(both, folder, name);
}

// The window with its message log open beside it: "<folder>/message_log.png".
// The Controls tab with the band selector's list open: each band with its range.
void save_band_selector(widgets::MainWindow& window, const QString& folder) {
    window.set_tab_index(to_int(Tabs::CONTROLS));
    QApplication::processEvents();
    auto* combo = window.ui->outputSettings->findChild<QWidget*>(QStringLiteral("band"))
                      ->findChild<QComboBox*>(QStringLiteral("combo"));
    combo->showPopup();
    QApplication::processEvents();
    QWidget* list = combo->view()->window();
    QPixmap picture = window.grab();
    {
        QPainter painter(&picture);
        painter.drawPixmap(window.mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
    }
    combo->hidePopup();
    save_picture(picture, folder, QStringLiteral("band_selector_open"));
}

// The Sweep tab of a connected window before any sweep: its examples in the empty fields,
// then a range typed, with Points following Step.
void save_sweep_at_rest(widgets::MainWindow& window, const QString& folder) {
    window.set_tab_index(to_int(Tabs::SWEEP));
    save(window, folder, QStringLiteral("sweep_at_rest"));
    auto& sweep = *window.sweep_panel();
    sweep.set_start_Hz(24e9);
    sweep.set_stop_Hz(28.5e9);
    sweep.set_step_Hz(0.25e9);
    save(window, folder, QStringLiteral("sweep_range_typed"));
    sweep.set_start_Hz(std::nullopt);
    sweep.set_stop_Hz(std::nullopt);
    sweep.set_step_Hz(std::nullopt);
}

void save_message_log(widgets::MainWindow& window, const QString& folder) {
    window.open_message_log();
    QApplication::processEvents();
    auto* log = window.findChild<QWidget*>(QStringLiteral("messageLogDock"));
    const QPixmap window_picture = window.grab();
    const QPixmap log_picture = log->grab();
    const qreal ratio = window_picture.devicePixelRatio();
    const int gap = 8;
    QPixmap both(window_picture.width() + static_cast<int>(gap * ratio) + log_picture.width(),
                 std::max(window_picture.height(), log_picture.height()));
    both.setDevicePixelRatio(ratio);
    both.fill(Qt::black);
    {
        QPainter painter(&both);
        painter.drawPixmap(0, 0, window_picture);
        painter.drawPixmap(window_picture.width() / ratio + gap, 0, log_picture);
    }
    save_picture(both, folder, QStringLiteral("message_log"));
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());  // never the operator's own settings
    // The converter's true gain strays from its factory data by up to 1 dB, as the sensor sees.
    simulated::OutputDeviation deviation;
    deviation.gain_error_dB = 1.0;
    simulated::replace_all(deviation);
    set_transport_factory([simulated = transport_factory()](
                              const LinkRequest& request) -> std::unique_ptr<Transport> {
        auto transport = simulated(request);
        if (request.kind != InstrumentKind::Converter) return transport;
        return std::make_unique<LosableTransport>(
            std::move(transport), request.address + ":" + std::to_string(request.port));
    });
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(folder);
    look::add_application_fonts();

    widgets::MainWindow window;
    Model model;
    controller::Controller controller(&window, &model);
    window.show();
    // The pointer off the window: the plots show their readout only under it.
    QCursor::setPos(window.geometry().bottomRight() + QPoint(50, 50));
    QApplication::processEvents();
    save_tabs(window, folder, QStringLiteral("disconnected"));

    window.set_if_ip_address(QStringLiteral("192.168.10.21"));
    window.set_lo_ip_address(QStringLiteral("192.168.10.22"));
    window.set_xmu_ip_address(QStringLiteral("xmu100a.lab"));
    window.ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();

    // The cable files lie in a plainly named folder beside the output folder, as an operator
    // keeps them, so that the fields show no temporary path; they are removed afterwards.
    QDir cables(QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("../cables"))));
    const bool made_cables = !cables.exists();
    cables.mkpath(QStringLiteral("."));
    const QStringList cable_files{write_cable(cables, QStringLiteral("if_in_cable.s2p"), 2.2),
                                  write_cable(cables, QStringLiteral("lo_in_cable.s2p"), 1.6),
                                  write_cable(cables, QStringLiteral("xmu_out_cable.s2p"), 3.4)};
    window.set_if_in_corrections_filename(cable_files[0]);
    emit window.load_if_in_corrections_clicked();
    window.set_lo_in_corrections_filename(cable_files[1]);
    emit window.load_lo_in_corrections_clicked();
    window.set_xmu_out_corrections_filename(cable_files[2]);
    emit window.load_xmu_out_corrections_clicked();

    window.set_output_frequency_Hz(30.25e9);
    window.set_output_power_dBm(-5.0);
    window.set_gain_state(QStringLiteral("High"));
    window.set_output_mod(true);
    emit window.apply_output_clicked();
    save_tabs(window, folder, QStringLiteral("connected"));

    // The Help tab's end: the keys, where the settings and logs are, the manual pages.
    {
        window.set_tab_index(to_int(Tabs::HELP));
        auto* help = window.findChild<QTextBrowser*>(QStringLiteral("helpText"));
        help->verticalScrollBar()->setValue(help->verticalScrollBar()->maximum());
        save(window, folder, QStringLiteral("help_keys_and_files"));
        help->verticalScrollBar()->setValue(0);
    }

    // An exchange under way: what the bench waits for, with Cancel, beside the message of the
    // action before; the panels held.
    window.set_tab_index(to_int(Tabs::CONTROLS));
    window.show_error(
        QStringLiteral("*Could not read the temperatures: XMU 10.0.0.3:5025: "
                       "nothing received within 5000 ms (MEAS:TEMP2?)"));
    window.show_busy(QStringLiteral("Waiting for XMU 10.0.0.3: MEAS:TEMP3? (3 s of 5)"));
    save(window, folder, QStringLiteral("busy_line"));
    window.hide_busy();
    window.clear_error();

    // A message longer than a line: wrapped at its blanks, its figures whole.
    {
        const QString bad_setup = QDir(folder).absoluteFilePath(QStringLiteral("bad.yaml"));
        QFile file(bad_setup);
        file.open(QIODevice::WriteOnly);
        file.write(
            "if_ip_address: 192.168.10.21\noutput: {frequency_Hz: 28e9, level_dBm: -10, "
            "gain_state: Medium}\n");
        file.close();
        controller::set_open_file_dialog(
            [&](QWidget*, const QString&, const QString&, const QString&) { return bad_setup; });
        window.set_tab_index(to_int(Tabs::CONNECT));
        emit window.open_setup_clicked();
        controller::set_open_file_dialog({});
        QFile::remove(bad_setup);
        save(window, folder, QStringLiteral("long_message"));
        window.clear_error();
    }

    save_band_selector(window, folder);
    save_sweep_at_rest(window, folder);
    save_sweep(window, folder);

    // A set-up saved beside the cables: the Remote Access tab with its set-up buttons, and the
    // dialog that opens one again.
    {
        const QString setup_file = cables.absoluteFilePath(QStringLiteral("bench-setup.yaml"));
        controller::set_save_file_dialog(
            [&](QWidget*, const QString&, const QString&, const QString&) { return setup_file; });
        window.set_tab_index(to_int(Tabs::CONNECT));
        emit window.save_setup_clicked();
        controller::set_save_file_dialog({});
        save(window, folder, QStringLiteral("setup_saved"));
        const auto dialog = controller::make_save_file_dialog(
            &window, QStringLiteral("Open set-up"), cables.absolutePath(),
            QStringLiteral("Set-ups (*.yaml *.yml);;All files (*)"));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->selectFile(setup_file);
        dialog->show();
        save(*dialog, folder, QStringLiteral("setup_open_dialog"));
        QFile::remove(setup_file);
    }

    // The window at its smallest, 640x480: the Controls page scrolls within its tab.
    {
        const QSize size = window.size();
        window.resize(widgets::MainWindow::kMinimumWidth, widgets::MainWindow::kMinimumHeight);
        window.set_tab_index(to_int(Tabs::CONTROLS));
        QApplication::processEvents();
        save(window, folder, QStringLiteral("small_window_controls"));
        window.resize(size);
        QApplication::processEvents();
    }

    // A broken cable loaded for the LO input, then the good one again: an amber message and a
    // green one in the message log.
    const QString broken_cable = write_broken_cable(cables, QStringLiteral("lo_in_broken.s2p"));
    window.set_lo_in_corrections_filename(broken_cable);
    emit window.load_lo_in_corrections_clicked();
    window.set_lo_in_corrections_filename(cable_files[1]);
    emit window.load_lo_in_corrections_clicked();
    QFile::remove(broken_cable);

    // The save dialog of "Download", where the desktop offers none of its own.
    {
        const auto dialog = controller::make_save_file_dialog(&window, QStringLiteral("Save as..."),
                                                              cables.absolutePath(), QString());
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->show();
        save(*dialog, folder, QStringLiteral("download_dialog"));
    }

    // The converter gone during an Apply, at its band, once the generators are set: the bench
    // left safe.
    lose_converter = true;
    lose_at = "SOUR:FREQ:CHAN";
    window.set_tab_index(to_int(Tabs::CONTROLS));
    window.set_output_frequency_Hz(28e9);
    emit window.apply_output_clicked();
    save(window, folder, QStringLiteral("apply_broken_off"));
    lose_converter = false;
    if (window.is_connected())
        window.ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();
    window.ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();

    // The converter gone at the next temperature refresh.
    lose_converter = true;
    lose_at = "MEAS:TEMP";
    window.set_tab_index(to_int(Tabs::INFO));
    emit window.refresh_temperature_clicked();
    save(window, folder, QStringLiteral("link_lost_after_refresh"));
    lose_converter = false;

    // The converter switched off while the window is idle: noticed within seconds, with no
    // button pressed.
    window.ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();
    window.set_tab_index(to_int(Tabs::CONTROLS));
    converter_switched_off = true;
    for (QDeadlineTimer deadline(10000); window.is_connected() && !deadline.hasExpired();)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    save(window, folder, QStringLiteral("link_lost_while_idle"));
    converter_switched_off = false;
    window.ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();

    save_levelled_sweep(window, folder);
    const QString correction_file =
        cables.absoluteFilePath(QStringLiteral("output_correction.csv"));
    save_sensor_actions(window, folder, correction_file);
    QFile::remove(correction_file);

    save_message_log(window, folder);

    for (const QString& file : cable_files) QFile::remove(file);
    if (made_cables) QDir().rmdir(cables.absolutePath());
    return 0;
}
