// Loading and clearing the three cable corrections, the explanations of a failed load, and
// the download of the converter's factory calibration data into a folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "controller/file_dialog.h"
#include "model.h"
#include "simulated/parameters.h"
#include "support/bench_data.h"
#include "support/gui_bench.h"
#include "ui_externalcorrections.h"
#include "ui_internalcalibration.h"
#include "ui_mainwindow.h"
#include "ui_touchstone_widget.h"
#include "units/touchstone_widget.h"
#include "widgets/externalcorrections.h"
#include "widgets/internalcalibration.h"
#include "widgets/mainwindow.h"

namespace {

// Colour the status label is expected to report for success messages, compared against
// bench.message_color().
const QString kGreen = QStringLiteral("rgb(34, 139, 34)");
// Name the save dialog is first offered when no earlier download has left a folder; later offers
// put this same name inside a folder.
const QString kInitialName = QStringLiteral("XMU100A_101026_factory_cal_data");

// One row of the External Corrections panel: "IF", "LO" or "XMU".
class Row {
  public:
    // Holds a reference to the bench, so a Row must not outlive it; any row text other than "IF"
    // or "LO" selects the XMU widgets and correction.
    Row(GuiBench& bench, const QString& row) : bench_(bench), row_(row) {}

    // Looks the widget up through the view on every call, so the returned edit is always the one
    // the window currently shows for this row.
    QLineEdit* field() const {
        auto& ui = *bench_.view().ui->externalCorrections->ui;
        TouchstoneWidget* chooser = row_ == "IF"   ? ui.ifCorrection
                                    : row_ == "LO" ? ui.loCorrection
                                                   : ui.xmuCorrection;
        return chooser->ui->filename;
    }
    // Typing rather than setText sends real key events to the edit; an empty path leaves the field
    // empty, which the "Load" button treats as clearing the row.
    void load(const QString& path) {
        field()->clear();
        QTest::keyClicks(field(), path);
        auto& ui = *bench_.view().ui->externalCorrections->ui;
        // Emptied just before the click, so bench.sent() afterwards holds only what this load or
        // clear caused.
        bench_.clear_record();
        QTest::mouseClick(row_ == "IF"   ? ui.loadIF
                          : row_ == "LO" ? ui.loadLO
                                         : ui.loadXMU,
                          Qt::LeftButton);
    }
    // Null while the row has no correction; tests compare this pointer to tell a kept correction
    // from a reloaded one.
    const TouchstoneFile* correction() const {
        Model& model = bench_.model();
        return row_ == "IF"   ? model.if_in_corrections()
               : row_ == "LO" ? model.lo_in_corrections()
                              : model.xmu_out_corrections();
    }

  private:
    GuiBench& bench_;
    QString row_;
};

// The open result is not checked; returning the path lets a caller write a file and keep its name
// in one expression.
QString write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// An unreadable or absent file reads as an empty array, so the isEmpty checks below also cover a
// file that was never written.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Valid two-port Touchstone text whose S21 the tests read back as -2 dB at 10 GHz.
const QByteArray kCable = QByteArray::fromStdString(flat_s2p(-2.0));

// Answers the save dialog with `answer` and keeps what it was offered.
struct SaveDialog {
    // Left empty, the dialog reports a cancel.
    std::optional<QString> answer;
    QStringList offered;
    QString title;
    // Starts as a non-empty marker, so a comparison with an empty string proves the dialog was
    // opened with no filter rather than not opened at all.
    QString filter = QStringLiteral("not asked");

    // The lambda keeps `this`, so the SaveDialog must live as long as any download that may open
    // the dialog; each opening appends to offered, so its size counts the openings.
    void install() {
        controller::set_save_file_dialog([this](QWidget*, const QString& t, const QString& initial,
                                                const QString& f) -> std::optional<QString> {
            title = t;
            filter = f;
            offered << initial;
            return answer;
        });
    }
};

void download(GuiBench& bench) {
    QTest::mouseClick(bench.view().ui->internalCalibration->ui->download, Qt::LeftButton);
}

}  // namespace

// Every test builds its own GuiBench, connects it and shows the calibration tab before acting on
// the panels.
class CorrectionsControllerTest : public QObject {
    Q_OBJECT

  private:
    // False when the bench did not connect; the caller's QVERIFY stops the test.
    [[nodiscard]] static bool start(GuiBench& bench) {
        // Connecting comes first; the tab switch only matters once the window is connected.
        if (!bench.start_connected()) return false;
        bench.view().set_tab_index(to_int(Tabs::CALIBRATION));
        return true;
    }

  private slots:
    // Each row gives the panel row and the exact green texts expected after loading and after
    // clearing it.
    void eachRowLoadsAndClears_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("cleared");
        QTest::newRow("IF") << "IF"
                            << "IF corrections loaded successfully"
                            << "IF corrections cleared successfully";
        QTest::newRow("LO") << "LO"
                            << "LO corrections loaded successfully"
                            << "LO corrections cleared successfully";
        QTest::newRow("XMU") << "XMU"
                             << "XMU corrections loaded successfully"
                             << "XMU corrections cleared successfully";
    }

    void eachRowLoadsAndClears() {
        QFETCH(QString, row);
        QFETCH(QString, loaded);
        QFETCH(QString, cleared);
        GuiBench bench;
        QVERIFY(start(bench));
        QTemporaryDir dir;
        // The temporary folder and the file in it are removed when the test returns.
        const QString path = write_file(QDir(dir.path()).filePath("cable.s2p"), kCable);
        Row r(bench, row);
        r.load(path);
        QCOMPARE(bench.message(), loaded);
        QCOMPARE(bench.message_color(), kGreen);
        QVERIFY(r.correction());
        // QCOMPARE on doubles is a fuzzy comparison, so a value that differs only by rounding
        // still passes.
        QCOMPARE(r.correction()->s21_dB(10e9), -2.0);
        QCOMPARE(r.field()->text(), path);
        // Only this row holds a correction.
        for (const QString other : {"IF", "LO", "XMU"})
            if (other != row) QVERIFY(!Row(bench, other).correction());

        // "Load" with the field emptied takes the correction away.
        r.load(QString());
        // The same empty-field load that would otherwise reload is reported as a clear, in green.
        QCOMPARE(bench.message(), cleared);
        QCOMPARE(bench.message_color(), kGreen);
        QVERIFY(!r.correction());
        QCOMPARE(r.field()->text(), QString());
        // load() emptied the record before its click, so anything here was sent by the clear
        // itself.
        QVERIFY(!bench.sent().empty());  // the update cycle read the bench

        // Again, with nothing loaded: the label is only cleared, no update cycle runs.
        bench.view().show_error(QStringLiteral("*an earlier message"));
        r.load(QString());
        // The earlier red text is wiped to empty, not replaced by a clear message.
        QCOMPARE(bench.message(), QString());
        QVERIFY(bench.sent().empty());
    }

    // As an operator does it: click into the field, type, press "Load".
    void clickedFieldTakesTheTyping_data() {
        QTest::addColumn<QString>("row");
        QTest::newRow("IF In") << "IF";
        QTest::newRow("LO In") << "LO";
        QTest::newRow("XMU Out") << "XMU";
    }

    // Drives the panel through focus instead of aiming key events at the edit, so the test fails
    // if a click on the field does not give it focus.
    void clickedFieldTakesTheTyping() {
        QFETCH(QString, row);
        GuiBench bench;
        QVERIFY(start(bench));
        // Focus follows a click only in the active window, hence the wait before clicking.
        QApplication::setActiveWindow(&bench.view());
        QVERIFY(QTest::qWaitForWindowActive(&bench.view()));
        QTemporaryDir dir;
        const QString path = write_file(QDir(dir.path()).filePath("cable.s2p"), kCable);
        Row r(bench, row);
        QTest::mouseClick(r.field(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(r.field()));
        // Sent to whatever has focus; the next check proves that was this row's field.
        QTest::keyClicks(QApplication::focusWidget(), path);
        QCOMPARE(r.field()->text(), path);
        auto& ui = *bench.view().ui->externalCorrections->ui;
        QTest::mouseClick(row == "IF"   ? ui.loadIF
                          : row == "LO" ? ui.loadLO
                                        : ui.loadXMU,
                          Qt::LeftButton);
        QVERIFY(r.correction());
    }

    // The "what" column picks how the bad path is built below, including "damaged" and "wrong
    // name"; every expected text keeps the leading asterisk that each red message in this file
    // carries.
    void failedLoadExplainsAndKeepsTheCorrection_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("what");  // "missing", "folder" or "not touchstone"
        QTest::addColumn<QString>("message");
        QTest::newRow("IF, nothing there") << "IF"
                                           << "missing"
                                           << "*file 'x.s2p' does not exist";
        QTest::newRow("LO, nothing there") << "LO"
                                           << "missing"
                                           << "*file 'x.s2p' does not exist";
        QTest::newRow("XMU, nothing there") << "XMU"
                                            << "missing"
                                            << "*file 'x.s2p' does not exist";
        QTest::newRow("IF, a folder") << "IF"
                                      << "folder"
                                      << "*error: 'cables.s2p' is not a file";
        QTest::newRow("XMU, a folder") << "XMU"
                                       << "folder"
                                       << "*error: 'cables.s2p' is not a file";
        // The reader's reason follows: the line and what is wrong there.
        QTest::newRow("LO, not touchstone")
            << "LO"
            << "not touchstone"
            << "*could not parse touchstone file 'notes.s2p': line 1: 'these' is not a number";
        QTest::newRow("XMU, not touchstone")
            << "XMU"
            << "not touchstone"
            << "*could not parse touchstone file 'notes.s2p': line 1: 'these' is not a number";
        QTest::newRow("IF, damaged")
            << "IF"
            << "damaged"
            << "*could not parse touchstone file 'notes.s2p': line 3: S21 is not a finite number";
        // kCable is valid Touchstone text; only the .txt suffix is refused.
        QTest::newRow("IF, wrong name")
            << "IF"
            << "wrong name"
            << "*could not parse touchstone file 'notes.txt': not named as Touchstone data (.s1p "
               "to .s4p)";
    }

    // The correction loaded before stays in force, and its file stays in the field.
    void failedLoadExplainsAndKeepsTheCorrection() {
        QFETCH(QString, row);
        QFETCH(QString, what);
        QFETCH(QString, message);
        GuiBench bench;
        QVERIFY(start(bench));
        QTemporaryDir dir;
        const QDir d(dir.path());
        Row r(bench, row);
        const QString good = write_file(d.filePath("good.s2p"), kCable);
        // A correction must be in force first so the test can check that the failed load keeps it.
        r.load(good);
        const TouchstoneFile* before = r.correction();
        QVERIFY(before);

        QString path;
        if (what == "missing") {
            // The "nowhere" folder is never created, so the file cannot exist.
            path = d.filePath("nowhere/x.s2p");
        } else if (what == "folder") {
            // A folder whose name looks like a Touchstone file.
            d.mkdir("cables.s2p");
            path = d.filePath("cables.s2p");
        } else if (what == "damaged") {
            path = write_file(d.filePath("notes.s2p"),
                              "# GHz S DB\n1 0 0 -1 0 0 0 0 0\n2 0 0 9000 0 0 0 0 0\n");
        } else if (what == "wrong name") {
            path = write_file(d.filePath("notes.txt"), kCable);
        } else {
            path = write_file(d.filePath("notes.s2p"), "these are my notes about the cables\n");
        }
        r.load(path);
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        // The same object, so the model neither dropped nor reloaded the earlier correction.
        QCOMPARE(r.correction(), before);
        QCOMPARE(r.correction()->s21_dB(10e9), -2.0);
        // The field shows the good path again, though the failed path had been typed in.
        QCOMPARE(r.field()->text(), good);
    }

    // A cable that passes nothing at some data frequency loads, with a warning in amber that
    // names the frequency.
    void cableThatPassesNothingLoadsWithAWarning_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // Magnitude-angle data in GHz: S21 magnitude is 0.5 at 1 and 4 GHz and 0 only at 2.5 GHz,
        // so exactly one point is named.
        const QByteArray one =
            "# GHz S MA\n1 0 0 0.5 0 0 0 0 0\n2.5 0 0 0 0 0 0 0 0\n"
            "4 0 0 0.5 0 0 0 0 0\n";
        // Real-imaginary data in MHz: S21 is 0 + 0j at 1500.5 and 2000 MHz, so the warning counts
        // 2 frequencies and names the first, 1500.5 MHz, as 1.5005 GHz.
        const QByteArray two =
            "# MHz S RI\n1000 0 0 0.5 0 0 0 0 0\n1500.5 0 0 0 0 0 0 0 0\n"
            "2000 0 0 0 0 0 0 0 0\n";
        QTest::newRow("IF, one point")
            << "IF" << one
            << "IF corrections loaded; warning: the cable passes nothing (S21 = 0) "
               "at 2.5 GHz";
        QTest::newRow("LO, two points")
            << "LO" << two
            << "LO corrections loaded; warning: the cable passes nothing (S21 = 0) "
               "at 2 data frequencies, the first 1.5005 GHz";
        QTest::newRow("XMU, one point")
            << "XMU" << one
            << "XMU corrections loaded; warning: the cable passes nothing (S21 = 0) "
               "at 2.5 GHz";
    }

    void cableThatPassesNothingLoadsWithAWarning() {
        QFETCH(QString, row);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        GuiBench bench;
        QVERIFY(start(bench));
        QTemporaryDir dir;
        const QString path = write_file(QDir(dir.path()).filePath("dead.s2p"), content);
        Row r(bench, row);
        r.load(path);
        QCOMPARE(bench.message(), message);
        // The amber warning colour, distinct from green success and red failure.
        QCOMPARE(bench.message_color(), QStringLiteral("rgb(255, 170, 0)"));
        QVERIFY(r.correction());
        QCOMPARE(r.field()->text(), path);
    }

    void downloadSavesTheFolderAndStartsTheNextOneBesideIt() {
        GuiBench bench;
        QVERIFY(start(bench));
        QTemporaryDir dir;
        const QString chosen = QDir(dir.path()).filePath("first");
        SaveDialog dialog;
        dialog.answer = chosen;
        dialog.install();
        download(bench);

        // No earlier download, so the bare name is offered without a folder.
        QCOMPARE(dialog.offered, QStringList{kInitialName});
        QCOMPARE(dialog.title, QStringLiteral("Save as..."));
        QCOMPARE(dialog.filter, QString());
        QCOMPARE(bench.message(), QStringLiteral("'first' saved successfully"));
        QCOMPARE(bench.message_color(), kGreen);
        // The wait cursor set for the download must be gone once it ends.
        QVERIFY(!QApplication::overrideCursor());
        const QDir saved(chosen);
        // The raw data are saved exactly as the simulated converter holds them; a successful save
        // also writes bands.yaml and .s2p files under Gain, and no error.txt.
        QCOMPARE(read_file(saved.filePath("factory_cal.txt")),
                 simulated::xmu_parameters().factory_cal);
        QVERIFY(!read_file(saved.filePath("bands.yaml")).isEmpty());
        QVERIFY(!saved.exists("error.txt"));
        QVERIFY(!QDir(saved.filePath("Gain")).entryList({"*.s2p"}, QDir::Files).isEmpty());

        // The next dialog starts in the folder that holds the previous choice.
        const QString nested = QDir(dir.path()).filePath("later");
        // A second folder, so the third offer can show that the start follows the most recent
        // choice.
        QVERIFY(QDir().mkdir(nested));
        dialog.answer = QDir(nested).filePath("second");
        download(bench);
        QCOMPARE(dialog.offered.size(), 2);
        // The second offer starts in the folder holding "first"; cleanPath removes any "." or
        // doubled separators before comparing.
        QCOMPARE(QDir::cleanPath(dialog.offered[1]), QDir(dir.path()).filePath(kInitialName));
        QCOMPARE(bench.message(), QStringLiteral("'second' saved successfully"));
        download(bench);
        // The third offer follows the second choice into the nested folder.
        QCOMPARE(QDir::cleanPath(dialog.offered[2]), QDir(nested).filePath(kInitialName));
    }

    void cancelledDownloadChangesNothing() {
        GuiBench bench;
        QVERIFY(start(bench));
        QTemporaryDir dir;
        SaveDialog dialog;
        dialog.install();  // no answer: cancelled
        bench.view().show_error(QStringLiteral("*an earlier message"));
        // Emptied after the earlier message, so sent() holds only what the cancelled download
        // caused.
        bench.clear_record();
        download(bench);
        QCOMPARE(bench.message(), QString());
        QCOMPARE(dialog.offered, QStringList{kInitialName});
        // A cancel creates nothing in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        // Nothing was read from the converter's calibration store.
        for (const auto& m : bench.sent())
            QVERIFY2(m.find("CAL:DATA") == std::string::npos, m.c_str());
        QVERIFY(!QApplication::overrideCursor());

        // Still no folder to start from.
        download(bench);
        // A cancel leaves no starting folder, so the bare name is offered again.
        QCOMPARE(dialog.offered, (QStringList{kInitialName, kInitialName}));
    }

    void downloadOntoAFileIsRefused() {
        GuiBench bench;
        QVERIFY(start(bench));
        QTemporaryDir dir;
        const QString chosen = write_file(QDir(dir.path()).filePath("taken"), "keep me\n");
        SaveDialog dialog;
        dialog.answer = chosen;
        dialog.install();
        download(bench);
        QCOMPARE(bench.message(), QStringLiteral("*error saving factory cal data"));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        // A save onto an existing file fails and leaves that file's content untouched.
        QCOMPARE(read_file(chosen), QByteArray("keep me\n"));
        QVERIFY(!QApplication::overrideCursor());
        download(bench);
        // A refused save leaves no starting folder for the next dialog.
        QCOMPARE(dialog.offered, (QStringList{kInitialName, kInitialName}));
    }

    void dataThatDoNotSplitAreSavedWithTheirError() {
        GuiBench bench;
        const QByteArray data = "a converter that lost its calibration\n";
        // Set before connecting, so the simulated converter serves this text as its calibration
        // data.
        simulated::xmu_parameters().factory_cal = data;
        QVERIFY(start(bench));
        // The load must fail on splitting the data, not on the connection.
        QVERIFY(bench.view().is_connected());
        QTemporaryDir dir;
        const QString chosen = QDir(dir.path()).filePath("broken");
        SaveDialog dialog;
        dialog.answer = chosen;
        dialog.install();
        download(bench);

        QCOMPARE(bench.message(),
                 QStringLiteral("*error in factory cal data: File did not split into 2+ sections"));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QVERIFY(!QApplication::overrideCursor());
        const QDir saved(chosen);
        // The reason for the failure is written into the chosen folder beside the data.
        QCOMPARE(read_file(saved.filePath("error.txt")).trimmed(),
                 QByteArray("File did not split into 2+ sections"));
        // The raw data are still saved unchanged even though they could not be split.
        QCOMPARE(read_file(saved.filePath("factory_cal.txt")), data);
        QVERIFY(!read_file(saved.filePath("bands.yaml")).isEmpty());

        // A download with an error is no starting folder for the next one.
        download(bench);
        QCOMPARE(dialog.offered, (QStringList{kInitialName, kInitialName}));
    }

    void notConnectedEmptiesTheFileNames() {
        GuiBench bench;
        QVERIFY(start(bench));
        QTemporaryDir dir;
        const QString path = write_file(QDir(dir.path()).filePath("cable.s2p"), kCable);
        for (const QString row : {"IF", "LO", "XMU"}) Row(bench, row).load(path);
        // The connect panel's button, found by its object name, disconnects a window that is
        // connected.
        bench.view().ui->connect->findChild<QPushButton*>("button")->click();  // disconnect
        for (const QString row : {"IF", "LO", "XMU"}) {
            QCOMPARE(Row(bench, row).field()->text(), QString());
            // The corrections stay in the model: connecting again shows them.
            QVERIFY(Row(bench, row).correction());
        }
        // The corrections kept in the model appear in the fields again, with the path they were
        // loaded from.
        bench.connect_bench();
        for (const QString row : {"IF", "LO", "XMU"})
            QCOMPARE(Row(bench, row).field()->text(), path);
    }
};

// Supplies main(), which creates the QApplication the widgets need and runs every private slot as
// a test.
QTEST_MAIN(CorrectionsControllerTest)
#include "corrections_controller_test.moc"
