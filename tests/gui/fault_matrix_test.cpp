// Faults injected at every exchange of the window's actions, over real TCP: a proxy between the
// window's links and xmu-bench-sim closes the link after a message, goes silent from it,
// answers it with garbage or too late. After each case the window's message and the simulator
// itself (asked directly) must agree: green only with the bench as a clean run leaves it; a
// broken-off action names every generator whose RF may be on and calls none off that is not.
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <iostream>
#include <memory>

#include "controller/controller.h"
#include "controller/file_dialog.h"
#include "controller/sweep.h"
#include "generator.h"
#include "mode.h"
#include "model.h"
#include "support/capture_output.h"
#include "support/fault_bench.h"
#include "support/temp_home.h"
#include "ui_connect.h"
#include "ui_ifsettings.h"
#include "ui_losettings.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "ui_sweep.h"
#include "user_settings.h"
#include "widgets/connect.h"
#include "widgets/ifsettings.h"
#include "widgets/losettings.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"
#include "widgets/sweep.h"

namespace {

// Each step of a sweep is fired by the test.
class ManualStepTimer : public controller::StepTimer {
  public:
    void start(std::chrono::milliseconds) override { active_ = true; }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }
    void fire() {
        active_ = false;
        if (due) due();
    }

  private:
    bool active_ = false;
};

using RfStates = FaultBench::RfStates;

// The window, its model and controller, with links through the proxies.
struct Window {
    Window(int if_port, int lo_port, int xmu_port)
        : model(short_timeouts(if_port, lo_port, xmu_port)), controller(&view, model.get()) {
        view.show();
    }
    static std::unique_ptr<Model> short_timeouts(int if_port, int lo_port, int xmu_port) {
        auto model = std::make_unique<Model>(if_port, lo_port, xmu_port);
        model->set_link_timeout_ms(fault_matrix_timeout_ms());
        return model;
    }
    widgets::MainWindow view;
    std::unique_ptr<Model> model;
    controller::Controller controller;
};

controller::Sweep* sweep_controller(controller::Controller& controller) {
    for (auto* sub : controller.subcontrollers())
        if (auto* sweep = qobject_cast<controller::Sweep*>(sub)) return sweep;
    return nullptr;
}

}  // namespace

class FaultMatrixTest : public QObject {
    Q_OBJECT

  private:
    // Connects the window through the proxies, the sensor's too with `sensor`; false when it did
    // not connect.
    bool connect_window(Window& window, bool sensor) {
        window.view.set_if_ip_address(QStringLiteral("127.0.0.1"));
        window.view.set_lo_ip_address(QStringLiteral("127.0.0.1"));
        window.view.set_xmu_ip_address(QStringLiteral("127.0.0.1"));
        window.view.set_sensor_ip_address(
            sensor ? QStringLiteral("127.0.0.1:%1").arg(bench_->sensor_proxy().port()) : QString());
        // The button disconnects a window that shows itself connected.
        if (window.view.is_connected()) window.view.ui->connect->ui->button->click();
        window.view.ui->connect->ui->button->click();
        return window.view.is_connected() && (!sensor || window.model->sensor_instr());
    }

    // The state the window says the bench is in, checked against the simulator; empty when
    // they agree.
    static QString violation(const QString& message, const QString& color, const RfStates& bench,
                             const RfStates& planned) {
        if (color != QLatin1String("red")) {
            if (!(bench == planned))
                return QStringLiteral("green, but the bench is not as planned");
            return {};
        }
        if (!message.contains(QLatin1String(" stopped"))) {
            // Not broken off: the action was either done and read back, or never began.
            if (!(bench == planned) && !(bench == RfStates{}))
                return QStringLiteral("red without a safe state, and the bench was changed");
            return {};
        }
        const int off_at = message.indexOf(QLatin1String("RF switched off on "));
        const QString off =
            off_at < 0
                ? QString()
                : message.mid(off_at,
                              message.indexOf(QLatin1String(" (read back)"), off_at) - off_at);
        for (const auto& [name, on] : {std::pair<QString, bool>{"IF generator", bench.if_on},
                                       std::pair<QString, bool>{"LO generator", bench.lo_on}}) {
            if (on && off.contains(name)) return name + " said off but is on";
            if (on && !message.contains("RF off sent to the " + name + ", not confirmed") &&
                !message.contains("the " + name + " could not be reached, RF state unknown"))
                return name + " is on and not named as unconfirmed or unknown";
        }
        return {};
    }

    // Runs `action` on a connected window, clean first, then with each fault at each of its
    // exchanges; `action` must leave the window's message saying how it ended. With
    // `kinds_stride` n, each exchange takes every n-th kind of fault in turn (a long action:
    // every kind still meets every n-th exchange).
    void run_matrix(const char* name, const std::function<void(Window&)>& prepare,
                    const std::function<void(Window&)>& action, bool sensor = false,
                    std::size_t kinds_stride = 1) {
        TempHome home;
        Window window(bench_->if_proxy().port(), bench_->lo_proxy().port(),
                      bench_->xmu_proxy().port());
        QVERIFY(QTest::qWaitForWindowExposed(&window.view));
        // One case: the bench reset, connected, prepared, the fault armed, the action done, the
        // links closed; gives the message, its colour and the bench.
        const auto one = [&](std::size_t k, Fault fault, QString& message, QString& color) {
            bench_->reset();
            bench_->plan().reset();
            if (!connect_window(window, sensor))
                throw std::runtime_error("the window did not connect");
            prepare(window);
            bench_->plan().reset();
            if (k > 0) bench_->plan().arm(k, fault, fault_matrix_late_ms());
            action(window);
            message = window.view.message_text();
            color = window.view.ui->errorLabel->color();
            window.model->disconnect_all();
            window.model->disconnect_sensor();
            bench_->wait_until_idle();
            return bench_->rf_states();
        };
        QString message, color;
        const RfStates planned = one(0, Fault::NONE, message, color);
        QVERIFY2(color != QLatin1String("red"), qPrintable(message));
        const std::vector<ProxiedMessage> exchanges = bench_->plan().messages();
        QVERIFY(!exchanges.empty());
        QElapsedTimer timer;
        timer.start();
        int cases = 0;
        const Fault kinds[] = {Fault::CLOSE_AFTER, Fault::SILENT, Fault::GARBAGE, Fault::LATE};
        for (std::size_t k = 1; k <= exchanges.size(); k += fault_matrix_stride())
            for (std::size_t kind = k % kinds_stride; kind < std::size(kinds);
                 kind += kinds_stride) {
                const Fault fault = kinds[kind];
                const RfStates bench = one(k, fault, message, color);
                ++cases;
                const QString wrong = violation(message, color, bench, planned);
                if (!wrong.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("%1: fault %2 at message %3 (%4: %5): %6\n%7")
                                         .arg(name)
                                         .arg(static_cast<int>(fault))
                                         .arg(k)
                                         .arg(QString::fromStdString(exchanges[k - 1].proxy),
                                              QString::fromStdString(exchanges[k - 1].text), wrong,
                                              message)));
            }
        total_cases_ += cases;
        std::cout << "[ matrix ] " << name << ": " << cases << " cases over " << exchanges.size()
                  << " exchanges, " << timer.elapsed() << " ms" << std::endl;
    }

    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  private slots:
    void initTestCase() { bench_ = std::make_unique<FaultBench>(); }

    void cleanupTestCase() {
        std::cout << "[ matrix ] " << total_cases_ << " window cases in all" << std::endl;
        bench_.reset();
    }

    void outputApply() {
        run_matrix(
            "output apply",
            [](Window& w) {
                w.view.set_tab_index(to_int(Tabs::CONTROLS));
                auto& ui = *w.view.ui->outputSettings->ui;
                ui.frequency->setText(QStringLiteral("22 GHz"));
                ui.power->setText(QStringLiteral("-10"));
            },
            [](Window& w) { click(w.view.ui->outputSettings->ui->apply); });
    }

    void ifApply() {
        run_matrix(
            "IF apply",
            [](Window& w) {
                w.view.set_control_mode(Mode::IF_LO);
                auto& ui = *w.view.ui->ifSettings->ui;
                ui.on->setChecked(true);
                ui.frequency->setText(QStringLiteral("4 GHz"));
                ui.power->setText(QStringLiteral("-10"));
            },
            [](Window& w) { click(w.view.ui->ifSettings->ui->apply); });
    }

    void loApply() {
        run_matrix(
            "LO apply",
            [](Window& w) {
                w.view.set_control_mode(Mode::IF_LO);
                auto& ui = *w.view.ui->loSettings->ui;
                ui.on->setChecked(true);
                ui.frequency->setText(QStringLiteral("9 GHz"));
                ui.power->setText(QStringLiteral("6"));
            },
            [](Window& w) { click(w.view.ui->loSettings->ui->apply); });
    }

    void bandApply() {
        run_matrix(
            "band apply",
            [](Window& w) {
                w.view.set_control_mode(Mode::IF_LO);
                w.view.set_gain_state(QStringLiteral("High"));
            },
            [](Window& w) { click(w.view.ui->outputSettings->ui->apply); });
    }

    void presets() {
        run_matrix(
            "IF preset", [](Window&) {}, [](Window& w) { emit w.view.preset_if_clicked(); });
        run_matrix(
            "LO preset", [](Window&) {}, [](Window& w) { emit w.view.preset_lo_clicked(); });
        run_matrix(
            "XMU preset", [](Window&) {}, [](Window& w) { emit w.view.preset_xmu_clicked(); });
    }

    void refresh() {
        run_matrix(
            "refresh", [](Window&) {},
            [](Window& w) { emit w.view.refresh_temperature_clicked(); });
    }

    // A three-point sweep with the window closed while its second point waits for its dwell.
    void closeDuringASweep() {
        ManualStepTimer* timer = nullptr;
        run_matrix(
            "close during a sweep",
            [&](Window& w) {
                auto owned = std::make_unique<ManualStepTimer>();
                timer = owned.get();
                sweep_controller(w.controller)->set_step_timer(std::move(owned));
                w.view.set_tab_index(to_int(Tabs::SWEEP));
                Ui::Sweep& ui = *w.view.sweep_panel()->ui;
                ui.start->setText(QStringLiteral("27 GHz"));
                ui.stop->setText(QStringLiteral("29 GHz"));
                ui.level->setText(QStringLiteral("-10 dBm"));
                ui.byPoints->click();
                ui.points->setValue(3);
            },
            [&](Window& w) {
                click(w.view.sweep_panel()->ui->startStop);
                // Point 1 sent, then read back and point 2 sent; a failure ends the sweep.
                for (int i = 0; i < 2 && sweep_controller(w.controller)->running(); ++i)
                    timer->fire();
                // The window goes with its message: what closing it said went to standard
                // error, in the colour it had; a sweep that had ended keeps its own message.
                const QString before = w.view.message_text();
                CaptureOutput err(2);
                w.view.close();
                const QString said = QString::fromUtf8(err.text()).trimmed();
                w.view.ui->errorLabel->showMessage(said.isEmpty() ? before : said,
                                                   w.view.ui->errorLabel->color());
                w.view.show();
            });
    }

    // Output Control's request levelled with the sensor.
    void levelledApply() {
        run_matrix(
            "levelled apply",
            [](Window& w) {
                w.view.set_tab_index(to_int(Tabs::CONTROLS));
                auto& ui = *w.view.ui->outputSettings->ui;
                ui.frequency->setText(QStringLiteral("28 GHz"));
                ui.power->setText(QStringLiteral("-10"));
            },
            [](Window& w) { click(w.view.ui->outputSettings->ui->levelWithSensor); }, true);
    }

    // An output correction of two points measured from the Sweep tab.
    void correctionFill() {
        QTemporaryDir files;
        const QString path = QDir(files.path()).filePath(QStringLiteral("correction.csv"));
        controller::set_save_file_dialog(
            [&](QWidget*, const QString&, const QString&, const QString&) {
                return std::optional<QString>(path);
            });
        run_matrix(
            "correction fill",
            [](Window& w) {
                w.view.set_tab_index(to_int(Tabs::SWEEP));
                Ui::Sweep& ui = *w.view.sweep_panel()->ui;
                ui.start->setText(QStringLiteral("27 GHz"));
                ui.stop->setText(QStringLiteral("28 GHz"));
                ui.level->setText(QStringLiteral("-10 dBm"));
                ui.byPoints->click();
                ui.points->setValue(2);
            },
            [](Window& w) { click(w.view.sweep_panel()->ui->measureOutputCorrection); }, true, 2);
        controller::set_save_file_dialog({});
    }

  private:
    std::unique_ptr<FaultBench> bench_;
    int total_cases_ = 0;
};

QTEST_MAIN(FaultMatrixTest)
#include "fault_matrix_test.moc"
