// The names the running program gives itself: they match the installed desktop files, and the
// settings folder does not follow them.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtTest>

#include "paths.h"
#include "support/temp_home.h"
#include "user_settings.h"
#include "version.h"
#include "widgets/application_identity.h"

// Checks the names the program gives itself with set_application_identity against the files in the
// source tree's packaging folder, and checks that the per-user data folder does not move when
// those names change.
class ApplicationIdentityTest : public QObject {
    Q_OBJECT

  private:
    // Reads a file from the packaging folder of the source tree; a file that is missing or cannot
    // be read gives an empty array, which each caller treats as a failed check.
    static QByteArray packaging_file(const QString& name) {
        QFile file(QStringLiteral(XMU_SOURCE_DIR "/packaging/") + name);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

  private slots:
    // The expected folder, relative to the temporary home: below XDG_DATA_HOME when that variable
    // is set, and below .local/share when it is not.
    void settingsFolderDoesNotFollowTheNames_data() {
        QTest::addColumn<bool>("xdg_data_home");
        QTest::addColumn<QString>("below_home");
        QTest::newRow("XDG_DATA_HOME set") << true << QStringLiteral("share/Koravel XMU Control");
        QTest::newRow("XDG_DATA_HOME unset")
            << false << QStringLiteral(".local/share/Koravel XMU Control");
    }

    void settingsFolderDoesNotFollowTheNames() {
        QFETCH(bool, xdg_data_home);
        QFETCH(QString, below_home);
        TempHome home;
        // Only the unset row clears the variable; the set row keeps the environment TempHome
        // provides.
        if (!xdg_data_home) qunsetenv("XDG_DATA_HOME");
        const QString expected = QDir(home.path()).filePath(below_home);

        // As at start-up: settings are read before the application names itself.
        QCoreApplication::setApplicationName(QStringLiteral("gui_application_identity_test"));
        // The application name is set to an unrelated value first, so a folder derived from the
        // application name would fail these comparisons.
        QCOMPARE(user_data_dir(), expected);
        QCOMPARE(UserSettings().filename(), expected + QStringLiteral("/settings.yaml"));

        // Once the identity is set, the data folder, the log folder below it and the settings file
        // must all stay where they were before.
        set_application_identity();
        QCOMPARE(user_data_dir(), expected);
        QCOMPARE(log_dir(), expected + QStringLiteral("/logs"));
        QCOMPARE(UserSettings().filename(), expected + QStringLiteral("/settings.yaml"));
    }

    void namesMatchTheInstalledFiles() {
        // The desktop file name must equal the build's APPLICATION_ID, so the running window
        // matches the entry installed as <id>.desktop.
        set_application_identity();
        const QString id = QString::fromLatin1(APPLICATION_ID);
        QCOMPARE(QGuiApplication::desktopFileName(), id);
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("xmu-control"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(XMU_PROJECT_VERSION));

        // The desktop entry is installed as <id>.desktop and names the icon <id>.
        const QByteArray entry = packaging_file(id + QStringLiteral(".desktop"));
        QVERIFY2(!entry.isEmpty(), qPrintable(id));
        // Each expected line is matched with its newline, so an Exec line that carries extra
        // arguments does not pass.
        for (const QByteArray& line :
             {QByteArray("Exec=xmu-control\n"), "Icon=" + id.toLatin1() + '\n',
              QByteArray("StartupWMClass=xmu-control\n")})
            QVERIFY2(entry.contains(line), line.constData());
        QVERIFY(!packaging_file(id + QStringLiteral(".svg")).isEmpty());
        // The metainfo template is checked with its placeholder still in place, not with the id
        // substituted.
        QVERIFY(packaging_file(id + QStringLiteral(".metainfo.xml.in"))
                    .contains("<launchable type=\"desktop-id\">@XMU_APPLICATION_ID@.desktop"));
    }
};

QTEST_MAIN(ApplicationIdentityTest)
#include "application_identity_test.moc"
