// The Plots tab with three cable corrections of 10,000 points each and an output applied, on
// the in-process simulated bench: the time to redraw both plots whole (replot) beside the time
// of one update cycle, with and without the corrections (the plots' share of a cycle).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "controller/controller.h"
#include "model.h"
#include "number_text.h"
#include "simulated/simulated_transport.h"
#include "support/temp_home.h"
#include "ui_mainwindow.h"
#include "ui_plots.h"
#include "user_settings.h"
#include "widgets/curve_plot.h"
#include "widgets/mainwindow.h"
#include "widgets/plots.h"

namespace {

constexpr int kPoints = 10000;

QApplication& application() {
    static int argc = 1;
    static char name[] = "plots-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        simulated::replace_all();
        return a;
    }();
    return *app;
}

// A cable of `points` points from 10 MHz to 50 GHz, its loss growing with the square root of
// the frequency, with a ripple.
QString write_cable(const QString& dir, const QString& name, double loss_dB, int points) {
    std::string text = "# GHz S DB R 50\n";
    for (int k = 1; k <= points; ++k) {
        const double f_GHz = 50.0 * k / points;
        const double s21 =
            -loss_dB * std::sqrt(f_GHz / 50.0) + 0.05 * std::sin(f_GHz * 7.0) * f_GHz / 50.0;
        text += number_text(f_GHz) + " -30 0 " + number_text(s21) + " 0 " + number_text(s21) +
                " 0 -30 0\n";
    }
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

// The window on the simulated bench, connected, the Plots tab shown, an output applied and
// `corrections` cables loaded (0 to 3).
struct Window {
    explicit Window(int corrections) : controller(&view, &model) {
        user_settings() = UserSettings();
        view.resize(600, 730);
        view.show();
        view.set_if_ip_address(QStringLiteral("if-host"));
        view.set_lo_ip_address(QStringLiteral("lo-host"));
        view.set_xmu_ip_address(QStringLiteral("xmu-host"));
        view.ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();
        // One after the other: each load's update cycle shows the model's files in all three
        // fields.
        if (corrections > 0) {
            view.set_if_in_corrections_filename(write_cable(cables.path(), "if.s2p", 1.5, kPoints));
            emit view.load_if_in_corrections_clicked();
        }
        if (corrections > 1) {
            view.set_lo_in_corrections_filename(write_cable(cables.path(), "lo.s2p", 2.5, kPoints));
            emit view.load_lo_in_corrections_clicked();
        }
        if (corrections > 2) {
            view.set_xmu_out_corrections_filename(
                write_cable(cables.path(), "out.s2p", 3.5, kPoints));
            emit view.load_xmu_out_corrections_clicked();
        }
        view.set_output_frequency_Hz(30.25e9);
        view.set_output_power_dBm(-5.0);
        emit view.apply_output_clicked();
        view.set_tab_index(to_int(Tabs::PLOTS));
        QApplication::processEvents();
    }
    bool ready() const {
        return model.is_connected() &&
               view.correction_plot().curves.size() == static_cast<std::size_t>(expected) &&
               !view.gain_plot().curves.empty();
    }

    TempHome home;
    QTemporaryDir cables;
    widgets::MainWindow view;
    Model model;
    controller::Controller controller;
    int expected = 0;
};

std::unique_ptr<Window> window_with(int corrections) {
    auto window = std::make_unique<Window>(corrections);
    window->expected = corrections;
    return window;
}

// Counts the paint events of the widgets it watches: a replot that paints nothing is no
// redraw.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void BM_PlotsReplot(benchmark::State& state) {
    application();
    auto window = window_with(3);
    if (!window->ready()) state.SkipWithError("the bench did not come up with three corrections");
    widgets::Plots& plots = *window->view.ui->plots;
    std::size_t points = 0;
    for (const auto& curve : window->view.plot_curves()) points += curve.points.size();
    PaintCounter counter;
    plots.corrections_plot()->canvas()->installEventFilter(&counter);
    plots.gain_plot()->canvas()->installEventFilter(&counter);
    for (auto _ : state) {
        // Both plots drawn again from their items, at once rather than at the next event loop
        // turn.
        for (QwtPlot* plot : {static_cast<QwtPlot*>(plots.corrections_plot()),
                              static_cast<QwtPlot*>(plots.gain_plot())}) {
            plot->replot();
            plot->canvas()->repaint();
        }
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["paints/iteration"] =
        static_cast<double>(counter.paints) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlotsReplot)->Unit(benchmark::kMillisecond);

void BM_UpdateCycle(benchmark::State& state) {
    application();
    const int corrections = static_cast<int>(state.range(0));
    auto window = window_with(corrections);
    if (!window->ready()) state.SkipWithError("the bench did not come up");
    for (auto _ : state) window->controller.update_view_from_model();
}
BENCHMARK(BM_UpdateCycle)->Arg(0)->Arg(3)->ArgName("corrections")->Unit(benchmark::kMillisecond);

}  // namespace
