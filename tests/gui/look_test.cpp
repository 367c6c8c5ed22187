// The shipped look: style sheet preparation, font registration, icon and schematic.
#include <QFile>
#include <QtTest>

#include "support/capture_output.h"
#include "widgets/look.h"

class LookTest : public QObject {
    Q_OBJECT

  private slots:
    void everyIconsPathIsReplaced() {
        // Both $ICONS_PATH occurrences must be replaced, not just the first:
        // url($ICONS_PATH/two.svg) becomes url(:/x/icons/two.svg).
        const QString prepared = look::prepare_stylesheet(
            "a { image: url($ICONS_PATH/one.svg); } b { image: url($ICONS_PATH/two.svg); }",
            ":/x/icons");
        QCOMPARE(prepared,
                 QStringLiteral(
                     "a { image: url(:/x/icons/one.svg); } b { image: url(:/x/icons/two.svg); }"));
        // A sheet without the placeholder comes back unchanged.
        QCOMPARE(look::prepare_stylesheet("QLabel { color: red; }", ":/x/icons"),
                 QStringLiteral("QLabel { color: red; }"));
    }

    void shippedStyleSheetFindsEveryIcon() {
        const QString& sheet = look::stylesheet();
        // The shipped sheet must already have its placeholder substituted, so each url() names a
        // real resource path.
        QVERIFY(!sheet.contains("$ICONS_PATH"));
        const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
        int icons = 0;
        // icons grows after each loop body, so it ends equal to the number of url() matches; a
        // missing path is printed as the failure message.
        for (auto it = url.globalMatch(sheet); it.hasNext(); ++icons) {
            const QString path = it.next().captured(1);
            QVERIFY2(QFile::exists(path), qPrintable(path));
        }
        // Without this floor, a regex matching nothing would pass the loop vacuously.
        QVERIFY(icons >= 12);
    }

    void missingFontWarnsOnceAndGoesOn() {
        CaptureOutput out(1);
        // A missing font returns false instead of stopping, and warns exactly once.
        QVERIFY(!look::add_application_font(":/no/such/font.ttf"));
        QCOMPARE(out.count_lines("WARNING: failed to load Velmora on this platform"), 1);
    }

    void shippedFontIconAndSchematicLoad() {
        CaptureOutput out(1);
        look::add_application_fonts();
        QVERIFY2(!out.text().contains("WARNING"), out.text().constData());
        QVERIFY(!look::icon().isNull());
        QVERIFY(look::icon().availableSizes().size() >= 1);
        const QPixmap schematic = look::schematic();
        QVERIFY(!schematic.isNull());
        // The main window's schematic label keeps this same size.
        QCOMPARE(schematic.size(), QSize(626, 273));
    }
};

QTEST_MAIN(LookTest)
#include "look_test.moc"
