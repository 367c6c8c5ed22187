// Bench set-ups in the window: Save set-up / Open set-up through the file dialogs, a damaged
// set-up refused with nothing changed, the cable files remembered from one start to the next,
// and the pages that scroll on a small screen.
#include <yaml-cpp/yaml.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "controller/controller.h"
#include "controller/file_dialog.h"
#include "model.h"
#include "setup_file.h"
#include "support/bench_data.h"
#include "support/gui_bench.h"
#include "touchstone_file.h"
#include "ui_mainwindow.h"
#include "widgets/mainwindow.h"
#include "widgets/sweep.h"

namespace {

// Answers the open and save dialogs with the names given, and keeps what they were offered.
class Dialogs {
  public:
    // Installs both dialog hooks for as long as this object lives. Each lambda captures `this`, so
    // a Dialogs must outlive every dialog the window opens. Both hooks write the same `filter_`,
    // so it holds the filter of whichever dialog was asked last, open or save.
    Dialogs() {
        controller::set_open_file_dialog(
            [this](QWidget*, const QString&, const QString&, const QString& filter) {
                filter_ = filter;
                return open_answer;
            });
        controller::set_save_file_dialog(
            [this](QWidget*, const QString&, const QString&, const QString& filter) {
                filter_ = filter;
                return save_answer;
            });
    }
    // Puts back empty hooks, so the next test or the next bench does not reach a Dialogs that is
    // already gone. A Dialogs declared after a GuiBench in one scope is destroyed first, before
    // the window goes.
    ~Dialogs() {
        controller::set_open_file_dialog({});
        controller::set_save_file_dialog({});
    }
    // What each dialog returns, read at the moment it is asked, so a test can change it between
    // clicks. Both start empty, and an empty answer means the operator declined.
    std::optional<QString> open_answer;
    std::optional<QString> save_answer;
    // Empty until some dialog has been asked.
    const QString& filter() const { return filter_; }

  private:
    QString filter_;
};

// Finds the button by its object name anywhere under the main window; returns nullptr when no
// button has that name.
QPushButton* button(GuiBench& bench, const char* name) {
    return bench.view().findChild<QPushButton*>(QString::fromLatin1(name));
}

// A file that cannot be opened reads as an empty array rather than failing the test here.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the path it was given, so a call can stand directly as a dialog answer, as `open_answer
// = write_file(...)` does below.
QString write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// Gives nullopt both when no correction is loaded and when the loaded one has no filename, so a
// Held cannot tell those two apart.
std::optional<std::string> cable_of(const TouchstoneFile* correction) {
    if (!correction || !correction->filename()) return std::nullopt;
    return *correction->filename();
}

// What the window holds of a set-up, to compare before and after.
struct Held {
    // The addresses as the view shows them, port and brackets included.
    QString if_address, lo_address, xmu_address;
    // The filename of each cable correction in force, or nullopt when none is loaded.
    std::optional<std::string> if_cable, lo_cable, out_cable;
    std::optional<double> sweep_start_Hz;
    int sweep_points;
    // Written out field by field: a field added to Held and left out here is silently ignored by
    // every before/after check.
    bool operator==(const Held& o) const {
        return if_address == o.if_address && lo_address == o.lo_address &&
               xmu_address == o.xmu_address && if_cable == o.if_cable && lo_cable == o.lo_cable &&
               out_cable == o.out_cable && sweep_start_Hz == o.sweep_start_Hz &&
               sweep_points == o.sweep_points;
    }
};

// The braced values must follow the field order of Held, since aggregate initialisation matches
// them by position.
Held held(GuiBench& bench) {
    auto& view = bench.view();
    auto& model = bench.model();
    return {view.if_ip_address(),
            view.lo_ip_address(),
            view.xmu_ip_address(),
            cable_of(model.if_in_corrections()),
            cable_of(model.lo_in_corrections()),
            cable_of(model.xmu_out_corrections()),
            view.sweep_panel()->start_Hz(),
            view.sweep_panel()->points()};
}

}  // namespace

// Every slot builds its own GuiBench and its own temporary folder, so no state passes from one
// test to the next except through the files it writes.
class SetupTest : public QObject {
    Q_OBJECT

  private slots:
    // Saved while connected, opened in a window started afresh: the addresses with their
    // ports, the cables, the output request and the sweep's fields come back.
    void savedSetupOpensWhole() {
        QTemporaryDir dir;
        const QString if_cable = write_flat_s2p(dir.path(), "if.s2p", -1.5);
        const QString out_cable = write_flat_s2p(dir.path(), "out.s2p", -3.0);
        const QString correction =
            write_file(dir.filePath("correction.csv"),
                       "frequency_Hz,correction_dB\n20000000000,0.5\n45000000000,0.25\n");
        const QString file = dir.filePath("bench.yaml");
        {
            // Scoped to the braces so this window and its bench are gone before the second one
            // starts, and the set-up must come back from the file alone.
            GuiBench bench;
            QVERIFY(bench.start());
            bench.view().show();
            bench.view().set_sensor_ip_address(QStringLiteral("sensor-host:5032"));
            // The addresses cover three forms: a host with a port, a bare host, and a bracketed
            // IPv6 address with a port.
            bench.connect_bench("if-host:5030", "lo-host", "[fe80::3]:5031");
            QVERIFY(bench.view().is_connected());
            QVERIFY(bench.model().load_if_in_corrections(if_cable.toStdString()));
            QVERIFY(bench.model().load_xmu_out_corrections(out_cable.toStdString()));
            QVERIFY(bench.model().load_output_correction(correction.toStdString()));
            bench.view().set_output_frequency_Hz(28e9);
            bench.view().set_output_power_dBm(-12.5);
            bench.view().set_gain_state(QStringLiteral("High"));
            auto* sweep = bench.view().sweep_panel();
            sweep->set_start_Hz(24e9);
            sweep->set_stop_Hz(26e9);
            // Points rather than step, so `points` is the count that is saved.
            sweep->set_by_step(false);
            sweep->set_points(21);
            sweep->set_power_dBm(-8.0);
            sweep->set_dwell_ms(150);
            sweep->set_rf_off_at_end(true);

            // Declared after the bench, so its hooks are removed before the window is destroyed at
            // the closing brace.
            Dialogs dialogs;
            dialogs.save_answer = file;
            button(bench, "saveSetupButton")->click();
            QCOMPARE(bench.message(), QStringLiteral("Set-up saved to 'bench.yaml'"));
            QVERIFY(dialogs.filter().contains("*.yaml"));
        }
        // Read only after the first window is gone, from the file as it was left on disk.
        const YAML::Node saved = YAML::Load(read_file(file).toStdString());
        QCOMPARE(saved["if_ip_address"].as<std::string>(), std::string("if-host:5030"));
        QCOMPARE(saved["xmu_ip_address"].as<std::string>(), std::string("[fe80::3]:5031"));
        QCOMPARE(saved["sensor_ip_address"].as<std::string>(), std::string("sensor-host:5032"));
        // No LO cable was loaded, so the set-up has no key for it at all rather than an empty one.
        QVERIFY(!saved["lo_cable_file"]);

        GuiBench bench;
        QVERIFY(bench.start());
        bench.view().show();
        Dialogs dialogs;
        dialogs.open_answer = file;
        button(bench, "openSetupButton")->click();
        QCOMPARE(bench.message(), QStringLiteral("Set-up 'bench.yaml' opened"));
        QCOMPARE(bench.view().if_ip_address(), QStringLiteral("if-host:5030"));
        QCOMPARE(bench.view().lo_ip_address(), QStringLiteral("lo-host"));
        QCOMPARE(bench.view().xmu_ip_address(), QStringLiteral("[fe80::3]:5031"));
        QCOMPARE(bench.view().sensor_ip_address(), QStringLiteral("sensor-host:5032"));
        QCOMPARE(cable_of(bench.model().if_in_corrections()), if_cable.toStdString());
        // No LO cable was saved, so none is loaded.
        QVERIFY(!bench.model().lo_in_corrections());
        QCOMPARE(cable_of(bench.model().xmu_out_corrections()), out_cable.toStdString());
        // The output correction measured on this bench goes with it.
        QVERIFY(bench.model().output_correction());
        QCOMPARE(bench.model().output_correction()->filename(), correction.toStdString());
        auto* sweep = bench.view().sweep_panel();
        QCOMPARE(sweep->start_Hz(), std::optional<double>(24e9));
        QCOMPARE(sweep->stop_Hz(), std::optional<double>(26e9));
        QVERIFY(!sweep->by_step());
        QCOMPARE(sweep->points(), 21);
        QCOMPARE(sweep->power_dBm(), std::optional<double>(-8.0));
        QCOMPARE(sweep->dwell_ms(), 150);
        QVERIFY(sweep->rf_off_at_end());

        // Connecting shows the set-up's output request in Output Control, ready to apply.
        bench.view().ui->connect->findChild<QPushButton*>("button")->click();
        QVERIFY(bench.view().is_connected());
        // The ports come from the address text: 5030 from "if-host:5030" and 5031 from
        // "[fe80::3]:5031".
        QCOMPARE(bench.model().if_port(), 5030);
        QCOMPARE(bench.model().xmu_port(), 5031);
        QCOMPARE(bench.view().output_frequency_Hz(), std::optional<double>(28e9));
        QCOMPARE(bench.view().output_power_dBm(), std::optional<double>(-12.5));
        QCOMPARE(bench.view().gain_state(), QStringLiteral("High"));
        // The band was never set in the first window, and it reads Auto here.
        QCOMPARE(bench.view().band(), QStringLiteral("Auto"));
        // The cables are remembered for the next start too.
        const YAML::Node settings = YAML::Load(read_file(bench.settings_path()).toStdString());
        // The settings file uses keys with spaces where the set-up file uses underscores.
        QCOMPARE(settings["if cable file"].as<std::string>(), if_cable.toStdString());
        QVERIFY(!settings["lo cable file"]);
        QCOMPARE(settings["output correction file"].as<std::string>(), correction.toStdString());
    }

    // A set-up that cannot be used is refused with its name, line and reason, and nothing
    // the window held is lost: not the addresses, not the cables, not the sweep.
    void damagedSetupChangesNothing_data() {
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<QString>("message");
        // Empty content, so no file is written and the dialog's answer names a path that does not
        // exist.
        QTest::newRow("missing") << QByteArray()
                                 << "*Set-up not opened: setup.yaml: the file does not exist";
        QTest::newRow("not YAML") << QByteArray("if_ip_address: a\nsweep: {start_Hz: [1\n")
                                  << "*Set-up not opened: setup.yaml: line 3, column 1: ";
        // Valid values come first, and none may be applied once a later one fails. "lo_ip_address:
        // " is 15 characters, so column 16 is where the value "lo:0" begins.
        QTest::newRow("bad port, after good values")
            << QByteArray("if_ip_address: other-if\nsweep: {points: 7}\nlo_ip_address: lo:0\n")
            << "*Set-up not opened: setup.yaml: line 3, column 16: port '0' is not 1 to 65535";
        // "out_cable_file: " is 16 characters, so the error points at column 17, the start of the
        // missing file's name.
        QTest::newRow("missing cable file")
            << QByteArray("if_ip_address: other-if\nout_cable_file: gone.s2p\n")
            << "*Set-up not opened: setup.yaml: line 2, column 17: XMU output cable file '";
        // A misspelt key is refused outright rather than skipped.
        QTest::newRow("unknown key") << QByteArray("xmu_ip_adress: x\n")
                                     << "*Set-up not opened: setup.yaml: line 1, column 1: "
                                        "unknown key 'xmu_ip_adress'";
    }

    void damagedSetupChangesNothing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString cable = write_flat_s2p(dir.path(), "if.s2p", -1.0);
        const QString file = dir.filePath("setup.yaml");
        if (!content.isEmpty()) write_file(file, content);

        GuiBench bench;
        QVERIFY(bench.start());
        bench.view().set_if_ip_address("if-host:5030");
        bench.view().set_lo_ip_address("lo-host");
        bench.view().set_xmu_ip_address("xmu-host");
        QVERIFY(bench.model().load_if_in_corrections(cable.toStdString()));
        bench.view().sweep_panel()->set_start_Hz(25e9);
        bench.view().sweep_panel()->set_points(3);
        // The snapshot taken before the open, compared afterwards for every row, the missing file
        // included.
        const Held before = held(bench);

        Dialogs dialogs;
        dialogs.open_answer = file;
        button(bench, "openSetupButton")->click();
        QVERIFY2(bench.message().startsWith(message), qPrintable(bench.message()));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QVERIFY(held(bench) == before);
    }

    // While connected, a set-up that names other addresses waits for a disconnect; one that
    // names the same bench (or none) brings its cables at once.
    void connectedWindowTakesOnlyItsOwnBench() {
        QTemporaryDir dir;
        const QString cable = write_flat_s2p(dir.path(), "lo.s2p", -2.0);
        GuiBench bench;
        // Connected to the default hosts, so the XMU is "xmu-host".
        QVERIFY(bench.start_connected());
        const Held before = held(bench);
        Dialogs dialogs;
        // "xmu-2" differs from the connected XMU, so the whole set-up is refused, its LO cable
        // too.
        dialogs.open_answer = write_file(dir.filePath("other.yaml"),
                                         "xmu_ip_address: xmu-2\nlo_cable_file: lo.s2p\n");
        button(bench, "openSetupButton")->click();
        QCOMPARE(bench.message(),
                 QStringLiteral("*Set-up 'other.yaml' not opened: it names other addresses "
                                "(xmu-2); disconnect first"));
        // Still connected, and the window holds exactly what it held before.
        QVERIFY(held(bench) == before);
        QVERIFY(bench.view().is_connected());

        // The same XMU address as the connection. The cable is named relative to the set-up file,
        // and it is found beside it in the same folder.
        dialogs.open_answer = write_file(dir.filePath("same.yaml"),
                                         "xmu_ip_address: xmu-host\nlo_cable_file: lo.s2p\n");
        button(bench, "openSetupButton")->click();
        QCOMPARE(bench.message(), QStringLiteral("Set-up 'same.yaml' opened"));
        QCOMPARE(cable_of(bench.model().lo_in_corrections()), cable.toStdString());
        QCOMPARE(bench.view().lo_in_corrections_filename(), std::optional<QString>(cable));
    }

    // The cable files loaded are loaded again at the next start; one that is missing or
    // damaged by then is told in the window, and the others load and the bench connects.
    void rememberedCablesComeBackAtStart() {
        QTemporaryDir dir;
        const QString if_cable = write_flat_s2p(dir.path(), "if.s2p", -1.0);
        const QString lo_cable = write_flat_s2p(dir.path(), "lo.s2p", -2.0);
        const QString out_cable = write_flat_s2p(dir.path(), "out.s2p", -3.0);
        GuiBench bench;
        // The remembered paths are quoted so that any folder name stays one YAML scalar.
        bench.write_settings(("if ip address: if-host\nlo ip address: lo-host\n"
                              "xmu ip address: xmu-host\nif cable file: \"" +
                              if_cable + "\"\nlo cable file: \"" + lo_cable +
                              "\"\nout cable file: \"" + out_cable + "\"\n")
                                 .toUtf8());
        write_file(lo_cable, "# GHz S DB R 50\n1 0 0 oops 0 0 0 0 0\n");
        QFile::remove(out_cable);
        // Starting reads the remembered settings and connects on its own, without connect_bench.
        QVERIFY(bench.start());
        QVERIFY(bench.view().is_connected());
        QCOMPARE(bench.view().if_in_corrections_filename(), std::optional<QString>(if_cable));
        QVERIFY(!bench.model().lo_in_corrections());
        QVERIFY(!bench.model().xmu_out_corrections());
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        // One message names every failure, the LO cable's line first and then the missing output
        // cable.
        QVERIFY2(bench.message().startsWith("*Remembered cable corrections not loaded: LO cable "
                                            "file 'lo.s2p': line 2"),
                 qPrintable(bench.message()));
        QVERIFY2(bench.message().endsWith("XMU output cable file 'out.s2p' does not exist"),
                 qPrintable(bench.message()));
        // Still remembered: the file may come back.
        const YAML::Node settings = YAML::Load(read_file(bench.settings_path()).toStdString());
        // A file that failed to load stays remembered, not dropped from the settings.
        QCOMPARE(settings["out cable file"].as<std::string>(), out_cable.toStdString());
    }

    // At 640x480 every tab's page scrolls within its tab, and no two of its visible widgets
    // overlap.
    void smallWindowScrollsWithoutOverlap() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        auto& view = bench.view();
        // The minimum size constants, checked next to be exactly 640x480.
        view.resize(widgets::MainWindow::kMinimumWidth, widgets::MainWindow::kMinimumHeight);
        QApplication::processEvents();
        QCOMPARE(view.size(), QSize(640, 480));
        // A request below the minimum is held at the minimum.
        view.resize(400, 300);  // no smaller than the minimum
        QApplication::processEvents();
        QCOMPARE(view.size(), QSize(640, 480));
        QTabWidget* tabs = view.ui->tabWidget;
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            // Each tab's widget must itself be the scroll area; the tab's text names a failing
            // tab.
            auto* scroll = qobject_cast<QScrollArea*>(tabs->widget(i));
            QVERIFY2(scroll, qPrintable(tabs->tabText(i)));
            // Resizable, so the page takes the viewport's width and scrolls only where it is
            // taller than the tab.
            QVERIFY(scroll->widgetResizable());
            QWidget* page = scroll->widget();
            // Siblings under one parent must not overlap, nor leave their parent.
            QList<QWidget*> parents = page->findChildren<QWidget*>();
            parents << page;
            for (QWidget* parent : parents) {
                if (!parent->isVisible()) continue;
                QList<QWidget*> children;
                // The children of any scroll area are skipped, as are separate windows and
                // zero-sized widgets, so a viewport and its scroll bars are never tested against
                // each other.
                for (QObject* o : parent->children())
                    if (auto* w = qobject_cast<QWidget*>(o);
                        w && w->isVisible() && !w->isWindow() &&
                        !qobject_cast<QAbstractScrollArea*>(parent) && !w->size().isEmpty())
                        children << w;
                // Each pair is compared once. Geometries are in the shared parent's coordinates,
                // so siblings compare directly.
                for (int a = 0; a < children.size(); ++a)
                    for (int b = a + 1; b < children.size(); ++b)
                        QVERIFY2(!children[a]->geometry().intersects(children[b]->geometry()),
                                 qPrintable(tabs->tabText(i) + ": " + children[a]->objectName() +
                                            " overlaps " + children[b]->objectName()));
            }
        }
        // The Controls page is taller than its tab here: it scrolls to its last panel.
        tabs->setCurrentIndex(to_int(Tabs::CONTROLS));
        QApplication::processEvents();
        auto* controls = qobject_cast<QScrollArea*>(tabs->currentWidget());
        QScrollBar* bar = controls->verticalScrollBar();
        // A maximum above zero means the page is taller than the viewport.
        QVERIFY(bar->maximum() > 0);
        controls->ensureWidgetVisible(view.ui->loSettings);
        QApplication::processEvents();
        QVERIFY(bar->value() > 0);
        // The LO panel's top-left corner is mapped into viewport coordinates, so both rectangles
        // share one frame before the intersection test.
        const QRect shown = controls->viewport()->rect();
        const QRect lo(view.ui->loSettings->mapTo(controls->viewport(), QPoint(0, 0)),
                       view.ui->loSettings->size());
        QVERIFY(shown.intersects(lo));
    }
};

QTEST_MAIN(SetupTest)
#include "setup_test.moc"
