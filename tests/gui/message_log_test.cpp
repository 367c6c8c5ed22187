// The window's message log: every message shown, with its time, colour and whole text, kept
// after the message line has cleared itself; opened by a click on the message or by its button.
#include <QDockWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTime>
#include <QtTest>

#include "ui_mainwindow.h"
#include "widgets/errorlabel.h"
#include "widgets/mainwindow.h"
#include "widgets/messagelog.h"

using widgets::MainWindow;

namespace {

// Fixed clock time for the tests that check stamps: with it every entry begins "09:05:07" followed
// by two spaces, as the expected strings spell out.
const QTime kShownAt(9, 5, 7);

// Replaces the log's clock with one that always returns the given time, so entry prefixes can be
// compared exactly. It affects only entries added afterwards, which is why
// entriesOutliveTheMessageLine calls it again between messages.
void stamp_at(MainWindow& w, const QTime& time) {
    // The lambda captures the time by value, so the clock still works after the caller's QTime is
    // gone.
    w.ui->messageLog->set_clock([time] { return time; });
}

}  // namespace

// Each private slot is one test case, run in a new MainWindow that it builds itself. A slot ending
// in _data supplies the rows for the slot of the same name.
class MessageLogTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row names which show_* call to make and the QColor that entry_color must report for the
    // entry. Two rows carry messages of two and three lines, to check that line breaks reach the
    // entry.
    void everyMessageIsLoggedWholeInItsColour_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("color");  // for show_message() alone
        QTest::addColumn<QColor>("logged_color");
        QTest::newRow("error") << "error"
                               << "*Error connecting to IF 10.0.0.1: refused"
                               << "" << QColor(255, 0, 0);
        QTest::newRow("success") << "success"
                                 << "Output settings applied"
                                 << "" << QColor(34, 139, 34);
        QTest::newRow("warning of two lines")
            << "warning"
            << "Output settings applied\nLO at 20 dBm, the most it gives"
            << "" << QColor(255, 170, 0);
        QTest::newRow("failure of three lines")
            << "error"
            << "*Apply broken off: XMU 10.0.0.3 lost its link\nIF: RF off (read back)\nLO: "
               "unreachable, RF state unknown"
            << "" << QColor(255, 0, 0);
        // An own colour is given once as a hex string and once in rgb() notation, and both must
        // come back as the same QColor components.
        QTest::newRow("own colour, by name") << "message"
                                             << "calm"
                                             << "#4fa3d9" << QColor(0x4f, 0xa3, 0xd9);
        QTest::newRow("own colour, rgb()") << "message"
                                           << "calm"
                                           << "rgb(1, 2, 3)" << QColor(1, 2, 3);
    }
    void everyMessageIsLoggedWholeInItsColour() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, color);
        QFETCH(QColor, logged_color);
        MainWindow w;
        stamp_at(w, kShownAt);
        // A new window starts with an empty log, so the single entry compared below can only come
        // from this one call.
        QCOMPARE(w.message_log_entries(), QStringList());
        // The row's kind matches exactly one of these four branches.
        if (kind == "error") w.show_error(message);
        if (kind == "success") w.show_success(message);
        if (kind == "warning") w.show_warning(message);
        if (kind == "message") w.show_message(message, color);
        // An entry is the stamp, two spaces, then the message unchanged, with its newlines kept.
        QCOMPARE(w.message_log_entries(), QStringList{"09:05:07  " + message});
        // Index 0 is the oldest entry, and here the only one.
        QCOMPARE(w.ui->messageLog->entry_color(0), logged_color);
        // The log shows each line of it.
        for (const QString& line : message.split('\n'))
            QVERIFY2(w.ui->messageLog->toPlainText().contains(line), qPrintable(line));
    }

    // The message line clears itself and is cleared; the log keeps every message, in order.
    void entriesOutliveTheMessageLine() {
        // Stamps and colours are checked across a self-cleared message line, an explicit clear,
        // and a clock that passes midnight.
        MainWindow w;
        // A 1 ms lifetime lets the message line clear itself almost at once. QTRY polls for up to
        // 60 s until it is empty.
        w.ui->errorLabel->set_lifetime_ms(1);
        // The clock goes from 23:59:58 to 00:00:01, yet the expected list keeps arrival order.
        // Entries are therefore not sorted by their stamp.
        stamp_at(w, QTime(23, 59, 58));
        w.show_warning("Output settings applied\nIQ swap chosen by the band");
        QTRY_COMPARE_WITH_TIMEOUT(w.message_text(), QString(), 60000);
        stamp_at(w, QTime(0, 0, 1));
        w.show_error("*Error reading XMU temperature");
        // clear_error empties only the message line, and the log must still hold the error below.
        w.clear_error();
        w.show_success("Instruments connected");
        QCOMPARE(w.message_log_entries(),
                 (QStringList{"23:59:58  Output settings applied\nIQ swap chosen by the band",
                              "00:00:01  *Error reading XMU temperature",
                              "00:00:01  Instruments connected"}));
        // Each entry keeps the colour of its own kind, independent of the entries around it.
        QCOMPARE(w.ui->messageLog->entry_color(0), QColor(255, 170, 0));
        QCOMPARE(w.ui->messageLog->entry_color(1), QColor(255, 0, 0));
        QCOMPARE(w.ui->messageLog->entry_color(2), QColor(34, 139, 34));
    }

    // The log holds the last MAX_ENTRIES messages, however many lines each has.
    void oldestMessagesMakeRoom() {
        MainWindow w;
        stamp_at(w, kShownAt);
        // This adds max + 5 entries directly and one more through show_success, max + 6 in all.
        // The six oldest ("message 0" to "message 5") must drop, leaving "message 6" first.
        const int max = widgets::MessageLog::MAX_ENTRIES;
        for (int i = 0; i < max + 5; ++i)
            w.ui->messageLog->add(QStringLiteral("message %1\nsecond line").arg(i),
                                  QStringLiteral("red"));
        w.show_success("last");
        const QStringList entries = w.message_log_entries();
        QCOMPARE(entries.size(), max);
        QCOMPARE(entries.first(), QStringLiteral("09:05:07  message 6\nsecond line"));
        // at(max - 2) is the last direct add, i = max + 4. The expected "message 1004" therefore
        // holds only with MAX_ENTRIES equal to 1000.
        QCOMPARE(entries.at(max - 2), QStringLiteral("09:05:07  message 1004\nsecond line"));
        QCOMPARE(entries.last(), QStringLiteral("09:05:07  last"));
        // The newest entry, from show_success, has the success colour, not the "red" given to
        // add().
        QCOMPARE(w.ui->messageLog->entry_color(max - 1), QColor(34, 139, 34));
    }

    // A click on the message opens the log, a pane of its own: the window keeps its size. The
    // message's tool tip is its whole text however long it is.
    void clickOnTheMessageOpensTheLog() {
        MainWindow w;
        w.show();
        // Size and visibility are only meaningful once the window is actually exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The size is taken before the log opens and compared after, to show that opening the dock
        // does not resize the window.
        const QSize size = w.size();
        auto* dock = w.findChild<QDockWidget*>("messageLogDock");
        QVERIFY(dock);
        QCOMPARE(dock->windowTitle(), QStringLiteral("Messages"));
        QVERIFY(!w.is_message_log_open());
        QVERIFY(!dock->isVisible());
        QVERIFY(dock->findChild<QWidget*>("messageLog"));

        // The 300 x's make the text longer than the label shows. The label's shown text is then
        // shorter, while its tool tip and the log keep everything.
        const QString message = "*Error loading " + QString(300, QLatin1Char('x')) +
                                "/cable.s2p: no frequency column\nIn line 7";
        w.show_error(message);
        QCOMPARE(w.ui->errorLabel->toolTip(), message);
        QVERIFY(w.ui->errorLabel->shown_text().size() < message.size());
        // The spy confirms that the click emits ErrorLabel::clicked exactly once.
        QSignalSpy clicked(w.ui->errorLabel, &widgets::ErrorLabel::clicked);
        QTest::mouseClick(w.ui->errorLabel, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(w.is_message_log_open());
        QVERIFY(dock->isVisible());
        QVERIFY(w.findChild<QPushButton*>("messageLogButton")->isChecked());
        QVERIFY(w.ui->messageLog->toPlainText().contains(QString(300, QLatin1Char('x'))));
        // Pending layout events are processed so that any resize caused by the dock would already
        // show in w.size().
        QApplication::processEvents();
        QCOMPARE(w.size(), size);
        // The log can be read while busy.
        w.show_busy("Waiting for IF 10.0.0.1: *OPC? (1 s of 5)");
        // Even with a busy message shown, the log and its clear button stay enabled.
        QVERIFY(w.ui->messageLog->isEnabled());
        QVERIFY(w.findChild<QPushButton*>("clearMessageLogButton")->isEnabled());
    }

    // The Log button opens and closes the log without a message, and shows whether it is open
    // however it was opened or closed.
    void logButtonFollowsTheLog() {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* button = w.findChild<QPushButton*>("messageLogButton");
        auto* dock = w.findChild<QDockWidget*>("messageLogDock");
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        // Even after disconnect the button stays enabled.
        w.disconnect();
        QVERIFY(button->isEnabled());
        QVERIFY(!button->isChecked());
        // Each click toggles the log, and the checked state follows it both ways.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(w.is_message_log_open());
        QVERIFY(button->isChecked());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!w.is_message_log_open());
        QVERIFY(!button->isChecked());
        // Opening from code also checks the button.
        w.open_message_log();
        QVERIFY(button->isChecked());
        dock->close();  // its own close button
        QVERIFY(!w.is_message_log_open());
        QVERIFY(!button->isChecked());
    }

    // The log is the window's: it goes with the window.
    void closingTheWindowClosesItsLog() {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.open_message_log();
        auto* dock = w.findChild<QDockWidget*>("messageLogDock");
        QVERIFY(dock->isVisible());
        // Closing the window also hides the dock.
        w.close();
        QVERIFY(!dock->isVisible());
    }

    void clearEmptiesTheLog() {
        MainWindow w;
        stamp_at(w, kShownAt);
        w.show_error("*first");
        w.show_success("second");
        w.open_message_log();
        // The log is opened first, so its clear button is shown and can receive the click.
        QTest::mouseClick(w.findChild<QPushButton*>("clearMessageLogButton"), Qt::LeftButton);
        QCOMPARE(w.message_log_entries(), QStringList());
        w.show_warning("third");
        // After clearing, a new entry is again at index 0, with its own colour.
        QCOMPARE(w.message_log_entries(), QStringList{"09:05:07  third"});
        QCOMPARE(w.ui->messageLog->entry_color(0), QColor(255, 170, 0));
    }

    void logIsReadOnly() {
        MainWindow w;
        stamp_at(w, kShownAt);
        w.show_error("*first");
        w.open_message_log();
        w.ui->messageLog->setFocus();
        // Keys typed into the focused log leave its entries unchanged.
        QTest::keyClicks(w.ui->messageLog, "typed");
        QCOMPARE(w.message_log_entries(), QStringList{"09:05:07  *first"});
    }
};

// QTEST_MAIN creates the application object and runs every private slot in turn, once per data row
// where a _data slot exists.
QTEST_MAIN(MessageLogTest)
#include "message_log_test.moc"
