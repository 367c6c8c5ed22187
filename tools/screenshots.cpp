// Takes a picture of every tab of the main window, for the user guide:
//   xmu-screenshots <folder>
// Runs the real window, model and controller on the simulated bench: first disconnected, then
// connected with cable corrections loaded and an output applied.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "controller/controller.h"
#include "model.h"
#include "simulated/simulated_transport.h"
#include "ui_mainwindow.h"
#include "widgets/look.h"
#include "widgets/mainwindow.h"

namespace {

const char* const kTabNames[] = {"remote_access", "calibration", "controls", "xmu_info", "help"};

void save_tabs(widgets::MainWindow& window, const QString& folder, const QString& state) {
    for (int i = 0; i < window.ui->tabWidget->count(); ++i) {
        window.set_tab_index(i);
        QApplication::processEvents();
        const QString file =
            QDir(folder).filePath(QStringLiteral("%1_%2.png").arg(state, kTabNames[i]));
        if (!window.grab().save(file)) std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
        std::printf("%s\n", qPrintable(file));
    }
}

QString write_cable(const QTemporaryDir& dir, const QString& name, double s21_dB) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("! cable\n# GHz S DB R 50\n");
    for (int f = 1; f <= 50; ++f)
        file.write(QStringLiteral("%1 -30 0 %2 0 %2 0 -30 0\n")
                       .arg(f)
                       .arg(QString::number(s21_dB * (0.6 + 0.4 * f / 50.0), 'f', 3))
                       .toLatin1());
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());  // never the operator's own settings
    simulated::replace_all();
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(folder);
    look::add_application_fonts();

    widgets::MainWindow window;
    Model model;
    controller::Controller controller(&window, &model);
    window.show();
    QApplication::processEvents();
    save_tabs(window, folder, QStringLiteral("disconnected"));

    window.set_if_ip_address(QStringLiteral("192.168.10.21"));
    window.set_lo_ip_address(QStringLiteral("192.168.10.22"));
    window.set_xmu_ip_address(QStringLiteral("xmu100a.lab"));
    window.ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();

    QTemporaryDir cables;
    window.set_if_in_corrections_filename(
        write_cable(cables, QStringLiteral("if_cable.s2p"), -1.8));
    emit window.load_if_in_corrections_clicked();
    window.set_lo_in_corrections_filename(
        write_cable(cables, QStringLiteral("lo_cable.s2p"), -1.2));
    emit window.load_lo_in_corrections_clicked();
    window.set_xmu_out_corrections_filename(
        write_cable(cables, QStringLiteral("out_cable.s2p"), -2.4));
    emit window.load_xmu_out_corrections_clicked();

    window.set_output_frequency_Hz(30.25e9);
    window.set_output_power_dBm(-5.0);
    window.set_gain_state(QStringLiteral("High"));
    window.set_output_mod(true);
    emit window.apply_output_clicked();
    save_tabs(window, folder, QStringLiteral("connected"));
    return 0;
}
