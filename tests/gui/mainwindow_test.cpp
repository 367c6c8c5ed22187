// The main window on its own: form, appearances, control mode, the message label, RF Off and
// the busy line.
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

#include "mode.h"
#include "paths.h"
#include "ui_mainwindow.h"
#include "user_settings.h"
#include "widgets/errorlabel.h"
#include "widgets/mainwindow.h"
#include "widgets/wrappedlabel.h"

using widgets::MainWindow;

namespace {

// A message timer that ends only when the test says so.
class ManualTimer : public widgets::MessageTimer {
  public:
    void start(int ms) override {
        started_ms << ms;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }
    void fire() {
        if (!active_) return;
        active_ = false;
        expired();
    }

    QList<int> started_ms;

  private:
    bool active_ = false;
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // The ten instrument panels, in the order connect() and disconnect() switch them.
    static QList<QWidget*> instrument_panels(MainWindow& w) {
        auto& ui = *w.ui;
        return {ui.preset,      ui.externalCorrections, ui.internalCalibration,
                ui.controlMode, ui.outputSettings,      ui.ifSettings,
                ui.loSettings,  ui.temperature,         ui.powerLevels,
                ui.firmware};
    }

  private slots:
    void builtWindowShowsOutputControlDisconnectedOnTheFirstTab() {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Koravel® XMU Control"));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.size(), QSize(600, 730));
        auto* tabs = w.ui->tabWidget;
        const QStringList titles{"Remote Access", "Calibration", "Controls", "Sweep",
                                 "XMU Info",      "Help",        "Plots"};
        QCOMPARE(tabs->count(), titles.size());
        for (int i = 0; i < titles.size(); ++i) QCOMPARE(tabs->tabText(i), titles[i]);
        QCOMPARE(w.tab_index(), to_int(Tabs::CONNECT));
        QCOMPARE(w.control_mode(), std::optional<Mode>(Mode::LOCKED));
        QVERIFY(w.is_locked());
        QVERIFY(!w.is_connected());
        for (QWidget* panel : instrument_panels(w))
            QVERIFY2(!panel->isEnabled(), qPrintable(panel->objectName()));
        QVERIFY(w.ui->connect->isEnabled());
        QVERIFY(w.ui->about->isEnabled());
        QCOMPARE(w.ui->connect->findChild<QPushButton*>("button")->text(),
                 QStringLiteral("Connect"));
        QCOMPARE(w.gui_version(), QStringLiteral(XMU_PROJECT_VERSION));
        QCOMPARE(w.ui->errorLabel->text(), QString());
        QCOMPARE(w.ui->errorLabel->color(), QStringLiteral("red"));
        QCOMPARE(w.ui->schematic->size(), QSize(626, 273));
        // The schematic is drawn when its tab is first shown.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.set_tab_index(to_int(Tabs::INFO));
        QVERIFY(!w.ui->schematic->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(w.ui->schematic->size(), QSize(626, 273));
        QVERIFY(!w.windowIcon().isNull());
    }

    void aboutVersionIsReadOnlyAndSkippedByTab() {
        MainWindow w;
        auto* version = w.ui->about->findChild<QLineEdit*>("version");
        QVERIFY(version);
        QVERIFY(version->isReadOnly());
        QCOMPARE(version->focusPolicy(), Qt::NoFocus);
    }

    void panelsFollowTheTabKeyOrder() {
        MainWindow w;
        const QStringList expected{
            "tabWidget",           "connect",     "preset",         "externalCorrections",
            "internalCalibration", "controlMode", "outputSettings", "ifSettings",
            "loSettings",          "temperature"};
        QStringList seen;
        QWidget* widget = w.ui->tabWidget;
        for (int i = 0; i < 2000 && seen.size() < expected.size(); ++i) {
            if (expected.contains(widget->objectName()) && !seen.contains(widget->objectName()))
                seen << widget->objectName();
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(seen, expected);
        for (const char* name :
             {"connect", "preset", "externalCorrections", "internalCalibration", "controlMode",
              "outputSettings", "ifSettings", "loSettings", "temperature"})
            QCOMPARE(w.findChild<QWidget*>(name)->focusPolicy(), Qt::TabFocus);
    }

    void connectAndDisconnectSwitchOnlyTheAppearance() {
        MainWindow w;
        w.set_if_ip_address("10.0.0.1");
        w.connect();
        QVERIFY(w.is_connected());
        for (QWidget* panel : instrument_panels(w)) QVERIFY(panel->isEnabled());
        w.disconnect();
        QVERIFY(!w.is_connected());
        for (QWidget* panel : instrument_panels(w)) QVERIFY(!panel->isEnabled());
        QVERIFY(w.ui->connect->isEnabled());
        QVERIFY(w.ui->about->isEnabled());
        QVERIFY(w.ui->errorLabel->isEnabled());
        QCOMPARE(w.if_ip_address(), QStringLiteral("10.0.0.1"));
    }

    void modeChangeReachesThePanelsBeforeLaterConnections() {
        MainWindow w;
        QList<std::optional<Mode>> seen;
        // Connected after the window is built, as the controller's update cycle is.
        QObject::connect(&w, &MainWindow::control_mode_changed, &w, [&] {
            seen << std::optional<Mode>(w.ui->ifSettings->mode())
                 << std::optional<Mode>(w.ui->loSettings->mode())
                 << std::optional<Mode>(w.ui->outputSettings->mode());
        });
        QSignalSpy spy(&w, &MainWindow::control_mode_changed);
        w.ui->controlMode->findChild<QComboBox*>("mode")->setCurrentText("IF, LO Control");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("IF, LO Control"));
        QCOMPARE(seen, (QList<std::optional<Mode>>{Mode::IF_LO, Mode::IF_LO, Mode::IF_LO}));
        QVERIFY(!w.is_locked());

        w.set_control_mode(Mode::IF_LO);  // already shown: no change
        QCOMPARE(spy.count(), 1);
        w.set_control_mode(Mode::LOCKED);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(w.ui->outputSettings->mode(), Mode::LOCKED);
    }

    void modeTexts() {
        QCOMPARE(to_text(Mode::LOCKED), std::string("Output Control"));
        QCOMPARE(to_text(Mode::IF_LO), std::string("IF, LO Control"));
        QCOMPARE(mode_str_list(), (std::vector<std::string>{"Output Control", "IF, LO Control"}));
        QCOMPARE(mode_from_str("IF, LO Control"), std::optional<Mode>(Mode::IF_LO));
        QCOMPARE(mode_from_str("output control"), std::optional<Mode>());
        QCOMPARE(mode_from_str("IF,LO Control"), std::optional<Mode>());
        QCOMPARE(to_int(Tabs::SWEEP), 3);
        QCOMPARE(to_int(Tabs::HELP), 5);
        QCOMPARE(to_int(Tabs::PLOTS), 6);
    }

    void newMessageReplacesTheOldAndGetsItsFullLifetime() {
        widgets::ErrorLabel label;
        auto* timer = new ManualTimer;
        label.set_timer(std::unique_ptr<widgets::MessageTimer>(timer));
        label.showMessage("*first");
        QCOMPARE(timer->started_ms, QList<int>{10000});
        label.showMessage("second", "rgb(34, 139, 34)");
        QCOMPARE(label.text(), QStringLiteral("second"));
        // The second message starts a full lifetime of its own.
        QCOMPARE(timer->started_ms, (QList<int>{10000, 10000}));
        QVERIFY(label.timer_pending());
        timer->fire();
        QCOMPARE(label.text(), QString());
        QCOMPARE(label.toolTip(), QString());
        QCOMPARE(label.color(), QStringLiteral("rgb(34, 139, 34)"));  // the colour stays
        QVERIFY(!label.timer_pending());
    }

    void successThenErrorTurnsRedAndExpires() {
        MainWindow w;
        auto* timer = new ManualTimer;
        w.ui->errorLabel->set_timer(std::unique_ptr<widgets::MessageTimer>(timer));
        w.show_success("Instruments connected");
        QCOMPARE(w.ui->errorLabel->color(), QStringLiteral("rgb(34, 139, 34)"));
        QVERIFY(w.ui->errorLabel->styleSheet().contains("rgb(34, 139, 34)"));
        w.show_error("*Error connecting to IF");
        QCOMPARE(w.ui->errorLabel->color(), QStringLiteral("red"));
        QCOMPARE(w.ui->errorLabel->styleSheet(), QStringLiteral("color: red"));
        timer->fire();
        QCOMPARE(w.ui->errorLabel->text(), QString());
        w.clear_error();  // nothing showing: nothing changes
        QCOMPARE(w.ui->errorLabel->text(), QString());
        QCOMPARE(w.ui->errorLabel->color(), QStringLiteral("red"));
    }

    // The label's own timer runs on the event loop and really clears the message.
    void messageClearsItselfOnTheEventLoop() {
        widgets::ErrorLabel label;
        label.set_lifetime_ms(1);
        label.showMessage("*short");
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), QString(), 60000);
        QVERIFY(!label.timer_pending());
    }

    // A message never changes the window's size. It is wrapped at its blanks into the label's
    // two lines, so a figure is never cut; only one that needs more than two lines ends in
    // " …" after a whole word. The whole text is the tool tip (and the message log).
    void longMessageKeepsTheWindowSize_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("whole");
        QTest::newRow("short") << QStringLiteral("*Invalid IF IP address or hostname") << true;
        QTest::newRow("figures at both ends")
            << QStringLiteral(
                   "Output levelled: -10 dBm measured at 30.25 GHz after 3 steps "
                   "(IF level -28.0139 dBm); the limit was +17 dBm")
            << true;
        QTest::newRow("a reader's place")
            << QStringLiteral(
                   "*Error loading bad.yaml: line 12, column 17: a sweep's points "
                   "must be a whole number of at least 2, not 1.5")
            << true;
        QTest::newRow("two lines of its own")
            << QStringLiteral(
                   "*Could not read the temperatures: XMU 10.0.0.3:5025: timed out\n"
                   "*IF frequency 4.25 GHz read back as 4.3 GHz")
            << true;
        QTest::newRow("more than two lines")
            << "*Error loading cable.s2p: " + QStringLiteral("word ").repeated(60) + "12.5 GHz"
            << false;
    }

    void longMessageKeepsTheWindowSize() {
        QFETCH(QString, message);
        QFETCH(bool, whole);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QSize before = w.size();
        const QRect label_before = w.ui->errorLabel->geometry();
        w.show_error(message);
        QApplication::processEvents();
        QCOMPARE(w.size(), before);
        QCOMPARE(w.ui->errorLabel->geometry(), label_before);
        QCOMPARE(w.ui->errorLabel->text(), message);
        QCOMPARE(w.ui->errorLabel->toolTip(), message);
        const QString shown = w.ui->errorLabel->shown_text();
        const QStringList lines = shown.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() <= widgets::ErrorLabel::kLines, qPrintable(shown));
        for (const QString& line : lines)
            QVERIFY2(w.ui->errorLabel->fontMetrics().horizontalAdvance(line) <=
                         w.ui->errorLabel->contentsRect().width(),
                     qPrintable(line));
        // Every line fits in the label's height.
        QVERIFY(lines.size() * w.ui->errorLabel->fontMetrics().lineSpacing() <=
                w.ui->errorLabel->contentsRect().height());
        const QString words = QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString message_words = QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (whole) {
            QCOMPARE(words, message_words);
        } else {
            QVERIFY2(shown.endsWith(QStringLiteral(" …")), qPrintable(shown));
            // What is shown is the message's beginning, cut after a whole word.
            const QString kept = words.chopped(2);
            QVERIFY(message_words.startsWith(kept));
            QCOMPARE(message_words.at(kept.size()), QLatin1Char(' '));
        }
    }

    // An empty field's placeholder text is dimmed in the style sheet's colour, not drawn as
    // typed text; so it stays after the style sheet polished the field again (a text that
    // does not read, then the field emptied); and the field shows it whole.
    void placeholderTextsAreDimmedAndWhole() {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QColor dimmed(QStringLiteral("#858f9a"));
        QCOMPARE(w.placeholder_color(), dimmed);
        QLineEdit* if_field = w.ui->connect->findChild<QLineEdit*>(QStringLiteral("ifIpAddress"));
        QVERIFY(if_field);
        QTest::keyClicks(if_field, QStringLiteral("no such address!"));
        QCOMPARE(if_field->property("acceptable"), QVariant(false));
        if_field->clear();
        QApplication::processEvents();

        int fields = 0;
        for (QLineEdit* field : w.findChildren<QLineEdit*>()) {
            if (field->placeholderText().isEmpty()) continue;
            ++fields;
            const QString name = field->parentWidget()->objectName() + "/" + field->objectName();
            const QPalette palette = field->palette();
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                QVERIFY2(palette.color(group, QPalette::PlaceholderText) == dimmed,
                         qPrintable(name));
                QVERIFY2(palette.color(group, QPalette::PlaceholderText) !=
                             palette.color(group, QPalette::Text),
                         qPrintable(name));
            }
            // The text area the style gives the field, less the line edit's own margins.
            QStyleOptionFrame option;
            option.initFrom(field);
            const QRect text_area =
                field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
            QVERIFY2(text_area.width() - 4 >=
                         field->fontMetrics().horizontalAdvance(field->placeholderText()),
                     qPrintable(name + ": " + QString::number(text_area.width())));
        }
        // Four addresses (the sensor's optional), three cable files, the output correction's
        // file, and the sweep's start, stop, step and level.
        QCOMPARE(fields, 12);
    }

    // The output settings' fields and its three selectors end on one line, whatever the
    // readouts beside the selectors show (nothing, a band, a gain) and whether or not shown.
    void outputFieldsAndSelectorsEndOnOneLine() {
        MainWindow w;
        w.set_tab_index(to_int(Tabs::CONTROLS));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget* panel = w.ui->outputSettings;
        const auto right_edges = [panel] {
            QList<QWidget*> parts;
            for (const char* field : {"frequency", "power"})
                parts << panel->findChild<QLineEdit*>(QString::fromLatin1(field));
            for (const char* selector : {"band", "iqSwap", "gain"})
                parts << panel->findChild<QWidget*>(QString::fromLatin1(selector))
                             ->findChild<QComboBox*>(QStringLiteral("combo"));
            QList<int> edges;
            for (QWidget* part : parts) edges << part->mapTo(panel, part->rect().topRight()).x();
            return edges;
        };
        const QList<int> empty = right_edges();
        QCOMPARE(QSet<int>(empty.begin(), empty.end()).size(), 1);

        w.set_bands({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        w.select_auto();
        w.set_band(QStringLiteral("3"));
        w.set_gain_dB(-25.6449);
        QApplication::processEvents();
        QCOMPARE(right_edges(), empty);
        w.set_output_iq_swap(QStringLiteral("On"));  // no readout beside it now
        w.set_band(QStringLiteral("2"));
        QApplication::processEvents();
        QCOMPARE(right_edges(), empty);
    }

    // RF Off is offered by its button and by Ctrl+Shift+O whatever the window shows, even
    // where every panel is disabled.
    void rfOffIsOfferedInEveryState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("trigger");
        for (const char* state :
             {"disconnected", "connected", "busy", "busy while disconnected", "sweep running"})
            for (const char* trigger : {"button", "shortcut", "shortcut in a field"})
                QTest::addRow("%s, %s", state, trigger) << state << trigger;
    }
    void rfOffIsOfferedInEveryState() {
        QFETCH(QString, state);
        QFETCH(QString, trigger);
        MainWindow w;
        w.set_tab_index(to_int(Tabs::CONTROLS));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        if (state != "disconnected" && state != "busy while disconnected") w.connect();
        if (state.startsWith("busy")) w.show_busy("Waiting for IF 10.0.0.1: *OPC? (1 s of 5)");
        if (state == "sweep running") w.set_sweep_running(true);

        auto* button = w.findChild<QPushButton*>("rfOffButton");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("RF Off"));
        QCOMPARE(button->toolTip(),
                 QStringLiteral("Switch RF off on both generators (Ctrl+Shift+O)"));
        QVERIFY(button->isVisible());
        QVERIFY(button->isEnabled());
        auto* shortcut = w.findChild<QShortcut*>("rfOffShortcut");
        QVERIFY(shortcut);
        QCOMPARE(shortcut->key(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
        QCOMPARE(shortcut->context(), Qt::ApplicationShortcut);

        QSignalSpy spy(&w, &MainWindow::rf_off_clicked);
        if (trigger == "button") {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QWidget* target = &w;
            if (trigger == "shortcut in a field") {
                // A field of the page in view, with the keyboard focus when it can have it.
                target = w.ui->outputSettings->findChild<QLineEdit*>("frequency");
                QVERIFY(target);
                target->setFocus();
            }
            QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        }
        QCOMPARE(spy.count(), 1);
    }

    // The busy line shows what the bench waits for, with Cancel, beside the message; neither
    // its showing nor its hiding moves anything else in the window.
    void busyLineShowsAndHidesInPlace() {
        MainWindow w;
        w.connect();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* label = w.findChild<widgets::WrappedLabel*>("busyLabel");
        auto* cancel = w.findChild<QPushButton*>("cancelButton");
        QVERIFY(label);
        QVERIFY(cancel);
        QVERIFY(!label->isVisible());
        QVERIFY(!cancel->isVisible());
        QVERIFY(!w.is_busy_shown());
        QCOMPARE(w.busy_text(), QString());
        const QSize size = w.size();
        const QRect tabs = w.ui->tabWidget->geometry();
        const QRect message = w.ui->errorLabel->geometry();
        const QRect rf_off = w.findChild<QWidget*>("rfOffButton")->geometry();
        w.show_error("*Error connecting to LO");

        for (const QString& text :
             {QStringLiteral("Waiting for XMU 10.0.0.3: MEAS:TEMP3? (3 s of 5)"),
              "Waiting for XMU " + QString(200, QLatin1Char('x')) + ": MEAS:TEMP3? (4 s of 5)"}) {
            w.show_busy(text);
            QApplication::processEvents();
            QVERIFY(w.is_busy_shown());
            QCOMPARE(w.busy_text(), text);
            QVERIFY(label->isVisible());
            QVERIFY(cancel->isVisible());
            QVERIFY(cancel->isEnabled());
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            QCOMPARE(label->toolTip(), text);
            // Whole beside a message in its two lines, when it is no longer than usual; cut
            // at the end of the second, not wider, when it is longer.
            if (text.size() < 60)
                QCOMPARE(label->shown_text().replace(QLatin1Char('\n'), QLatin1Char(' ')), text);
            else
                QVERIFY(label->shown_text().size() < text.size());
            // The message keeps as much room as the busy line.
            QVERIFY(w.ui->errorLabel->width() >= label->width() - 1);
            QCOMPARE(w.size(), size);
            QCOMPARE(w.ui->tabWidget->geometry(), tabs);
            QCOMPARE(w.findChild<QWidget*>("rfOffButton")->geometry().height(), rf_off.height());
            // Beside the message, which stays shown.
            QVERIFY(label->geometry().left() >= w.ui->errorLabel->geometry().right());
            QCOMPARE(w.message_text(), QStringLiteral("*Error connecting to LO"));
            QVERIFY(cancel->geometry().right() < w.findChild<QWidget*>("rfOffButton")->x());
        }
        w.hide_busy();
        QApplication::processEvents();
        QVERIFY(!w.is_busy_shown());
        QCOMPARE(w.busy_text(), QString());
        QVERIFY(!label->isVisible());
        QVERIFY(!cancel->isVisible());
        QCOMPARE(w.size(), size);
        QCOMPARE(w.ui->tabWidget->geometry(), tabs);
        QCOMPARE(w.ui->errorLabel->geometry(), message);
        QCOMPARE(w.findChild<QWidget*>("rfOffButton")->geometry(), rf_off);
    }

    // Beside the busy line and a message, in the narrowest window, the buttons keep their
    // whole texts.
    void busyLineLeavesTheButtonsWhole() {
        MainWindow w;
        w.connect();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.show_error("*Could not read the temperatures: XMU 10.0.0.3:5025: timed out after 5 s");
        w.show_busy("Waiting for XMU " + QString(120, QLatin1Char('x')) +
                    ": MEAS:TEMP3? (4 s of 5)");
        w.resize(w.minimumSizeHint().width(), w.height());
        w.resize(1, w.height());
        QApplication::processEvents();
        for (const char* name : {"cancelButton", "messageLogButton", "rfOffButton"}) {
            auto* button = w.findChild<QPushButton*>(name);
            QVERIFY(button);
            QVERIFY2(button->width() >= button->sizeHint().width(), name);
            QVERIFY(button->geometry().right() <= w.width());
        }
    }

    // The Help tab tells how to begin, the keys, where the settings and logs are and how to
    // read the manual pages; F1 shows it from any tab.
    void helpTabTellsHowToBegin() {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.set_tab_index(to_int(Tabs::CONTROLS));
        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(w.tab_index(), to_int(Tabs::HELP));
        auto* help = w.findChild<QTextBrowser*>("helpText");
        QVERIFY(help);
        QVERIFY(help->isVisible());
        const QString text = help->toPlainText();
        for (const QString& part :
             {QStringLiteral("Quick start"), QStringLiteral("Connect"), QStringLiteral("Apply"),
              QStringLiteral("Level with sensor"), QStringLiteral("Sweep"),
              QStringLiteral("Save set-up..."), QStringLiteral("Ctrl+Shift+O"),
              QStringLiteral("Ctrl+Q"), QStringLiteral("F1"), user_settings().filename(), log_dir(),
              QStringLiteral("man xmu-control"), QStringLiteral("man xmu-ctl")})
            QVERIFY2(text.contains(part), qPrintable(part));
        QVERIFY(!text.contains(QLatin1Char('{')));
    }

    // Ctrl+Q quits through the window's own close, which ends what runs on the bench safely.
    void ctrlQClosesTheWindow() {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QSignalSpy closing(&w, &MainWindow::closing);
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(closing.count(), 1);
        QVERIFY(!w.isVisible());
    }

    void cancelIsOfferedWhileBusy() {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy spy(&w, &MainWindow::cancel_clicked);
        w.show_busy("Waiting for LO 10.0.0.2: *OPC? (2 s of 5)");
        QTest::mouseClick(w.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    // While busy, no panel of the bench can start anything, whatever connect() and disconnect()
    // do meanwhile; hiding the busy line leaves each panel as they left it. The tabs still
    // switch, and the plots and help stay in reach.
    void busyLineHoldsThePanelsAndGivesThemBack_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("while_busy");
        QTest::addColumn<bool>("usable_after");
        QTest::newRow("connected") << true << "" << true;
        QTest::newRow("disconnected") << false << "" << false;
        QTest::newRow("connected while busy") << false << "connect" << true;
        QTest::newRow("disconnected while busy") << true << "disconnect" << false;
    }
    void busyLineHoldsThePanelsAndGivesThemBack() {
        QFETCH(bool, connected);
        QFETCH(QString, while_busy);
        QFETCH(bool, usable_after);
        MainWindow w;
        w.set_tab_index(to_int(Tabs::CONTROLS));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (connected) w.connect();
        auto* apply = w.ui->outputSettings->findChild<QPushButton*>("apply");
        auto* connect_button = w.ui->connect->findChild<QPushButton*>("button");
        auto* start_stop = w.ui->sweep->findChild<QPushButton*>("startStop");
        QVERIFY(apply && connect_button && start_stop);
        QCOMPARE(apply->isEnabled(), connected);
        QVERIFY(connect_button->isEnabled());

        w.show_busy("Waiting for XMU 10.0.0.3: MEAS:TEMP3? (3 s of 5)");
        if (while_busy == "connect") w.connect();
        if (while_busy == "disconnect") w.disconnect();
        for (QWidget* control : std::initializer_list<QWidget*>{
                 apply, connect_button, start_stop, w.ui->preset, w.ui->externalCorrections,
                 w.ui->internalCalibration, w.ui->controlMode, w.ui->ifSettings, w.ui->loSettings,
                 w.ui->temperature, w.ui->powerLevels})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(w.ui->plotsTab->isEnabled());
        QVERIFY(w.ui->helpTab->isEnabled());
        QVERIFY(w.ui->tabWidget->isEnabled());
        QVERIFY(w.findChild<QWidget*>("messageLogButton")->isEnabled());
        // The tab bar still switches the pages, by a click on a tab.
        QTabBar* bar = w.ui->tabWidget->tabBar();
        for (const Tabs tab : {Tabs::SWEEP, Tabs::PLOTS, Tabs::CONTROLS}) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(to_int(tab)).center());
            QCOMPARE(w.tab_index(), to_int(tab));
        }

        w.hide_busy();
        QCOMPARE(apply->isEnabled(), usable_after);
        QCOMPARE(start_stop->isEnabled(), usable_after);
        QCOMPARE(w.ui->ifSettings->isEnabled(), usable_after);
        QVERIFY(connect_button->isEnabled());
    }

    // The busy line and a running sweep each hold their own pages: the end of one never frees
    // what the other holds.
    void busyLineAndSweepHoldTheirOwnPages() {
        MainWindow w;
        w.connect();
        auto* controls = w.ui->controlsTab;
        auto* sweep = w.ui->sweepTab;
        w.set_sweep_running(true);
        w.show_busy("Waiting for IF 10.0.0.1: *OPC? (1 s of 5)");
        QVERIFY(!controls->isEnabled());
        QVERIFY(!sweep->isEnabled());
        w.hide_busy();  // the sweep goes on: Stop again, the rest held
        QVERIFY(!controls->isEnabled());
        QVERIFY(sweep->isEnabled());
        w.show_busy("Waiting for IF 10.0.0.1: *OPC? (2 s of 5)");
        w.set_sweep_running(false);  // ended while busy: still held
        QVERIFY(!controls->isEnabled());
        QVERIFY(!sweep->isEnabled());
        w.hide_busy();
        QVERIFY(controls->isEnabled());
        QVERIFY(sweep->isEnabled());
        QVERIFY(w.ui->outputSettings->findChild<QPushButton*>("apply")->isEnabled());
    }

    void closingClearsTheMessageAndItsTimer() {
        MainWindow w;
        w.show();
        w.show_error("*something");
        QVERIFY(w.ui->errorLabel->timer_pending());
        w.close();
        QCOMPARE(w.ui->errorLabel->text(), QString());
        QVERIFY(!w.ui->errorLabel->timer_pending());
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
