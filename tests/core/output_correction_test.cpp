// Output correction files: what they hold, what is refused with its line and reason, and what
// the operator is warned about when the bench differs from where a correction was made.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <string>

#include "errors.h"
#include "output_correction.h"

namespace {

// Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros only work in functions
// returning void. On a failed open the path is still returned.
std::string write_file(const QTemporaryDir& dir, const std::string& name, const std::string& text) {
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path.toStdString();
}

// A complete file: a title, origin lines of the form "# key: value", the column line, and three
// rising points. The blank line between points is skipped on loading.
const char* const kGood =
    "# XMU Control output correction\n"
    "# xmu_serial_no: 101026\n"
    "# band: Auto\n"
    "# gain_state: Low\n"
    "# ambient_temp_C: 25.00\n"
    "# out_cable: /lab/out.s2p sha256:abc123\n"
    "# sensor: Maker,PM1,7,2.0\n"
    "# date: 2026-12-17T16:50:00Z\n"
    "frequency_Hz,correction_dB\n"
    "20000000000,0.5\n"
    "21000000000,-0.5\n"
    "\n"
    "22000000000,1\n";

TEST(OutputCorrectionTest, ReadsPointsAndOriginAndInterpolates) {
    QTemporaryDir dir;
    const OutputCorrection c = OutputCorrection::load(write_file(dir, "c.csv", kGood));
    ASSERT_EQ(c.frequencies_Hz().size(), 3u);
    EXPECT_EQ(c.origin().xmu_serial_no, "101026");
    EXPECT_EQ(c.origin().gain_state, "Low");
    EXPECT_EQ(c.origin().ambient_temp_C, 25.0);
    // The out_cable line gives a cable with role "out", its file, and the hash after the "sha256:"
    // prefix.
    ASSERT_EQ(c.origin().cables.size(), 1u);
    EXPECT_EQ(c.origin().cables[0].role, "out");
    EXPECT_EQ(c.origin().cables[0].file, "/lab/out.s2p");
    EXPECT_EQ(c.origin().cables[0].sha256, "abc123");
    EXPECT_EQ(c.origin().sensor, "Maker,PM1,7,2.0");
    // Linear between points, held at the ends.
    EXPECT_DOUBLE_EQ(c.correction_dB(20.5e9), 0.0);
    // 21.5 GHz is halfway from -0.5 to 1, so the correction is 0.25. 20.5 GHz is halfway from 0.5
    // to -0.5, which gives 0.0.
    EXPECT_DOUBLE_EQ(c.correction_dB(21.5e9), 0.25);
    EXPECT_DOUBLE_EQ(c.correction_dB(10e9), 0.5);
    EXPECT_DOUBLE_EQ(c.correction_dB(30e9), 1.0);
    // covers is true up to the last point and false past it, even though correction_dB still
    // answers there with the end value.
    EXPECT_TRUE(c.covers(22e9));
    EXPECT_FALSE(c.covers(22.1e9));

    // Saved and read again, it is the same correction.
    const std::string again = dir.filePath("again.csv").toStdString();
    c.save(again);
    const OutputCorrection read = OutputCorrection::load(again);
    EXPECT_EQ(read.frequencies_Hz(), c.frequencies_Hz());
    EXPECT_EQ(read.corrections_dB(), c.corrections_dB());
    // The text must also match, so a second save writes the same file.
    EXPECT_EQ(read.text(), c.text());
}

// A spreadsheet saves the file with a byte-order mark before its first line: the same
// correction, whether that line is the title or the columns.
TEST(OutputCorrectionTest, AByteOrderMarkIsNoPartOfTheFirstLine) {
    QTemporaryDir dir;
    const std::string good(kGood);
    // Drops the title and origin lines, so the mark comes straight before the column line.
    const std::string columns_first = good.substr(good.find("frequency_Hz,"));
    for (const std::string& text : {good, columns_first}) {
        const OutputCorrection plain = OutputCorrection::load(write_file(dir, "c.csv", text));
        const OutputCorrection marked =
            OutputCorrection::load(write_file(dir, "bom.csv", "\xEF\xBB\xBF" + text));
        EXPECT_EQ(marked.frequencies_Hz(), plain.frequencies_Hz());
        EXPECT_EQ(marked.corrections_dB(), plain.corrections_dB());
        EXPECT_EQ(marked.origin().xmu_serial_no, plain.origin().xmu_serial_no);
    }
}

// Where it was made may hold anything an instrument answered or a file was named: the file it
// is saved in still reads back whole.
TEST(OutputCorrectionTest, AnOriginWithLineBreaksStillReadsBack) {
    // A carriage return, a control byte and a newline each come back as one space. That keeps any
    // value from starting a new line in the saved file.
    QTemporaryDir dir;
    OutputCorrection c;
    CorrectionOrigin origin;
    origin.sensor = std::string("Maker,PM1\r,7\x01,2.0");
    origin.cables = {{"out", "/lab/odd\nname.s2p", "abc123"}};
    c.set_origin(origin);
    c.add_point(20e9, 0.5);
    c.add_point(21e9, -0.5);
    const std::string path = dir.filePath("odd.csv").toStdString();
    c.save(path);
    const OutputCorrection read = OutputCorrection::load(path);
    EXPECT_EQ(read.corrections_dB(), c.corrections_dB());
    EXPECT_EQ(read.origin().sensor, "Maker,PM1 ,7 ,2.0");
    ASSERT_EQ(read.origin().cables.size(), 1u);
    EXPECT_EQ(read.origin().cables[0].file, "/lab/odd name.s2p");
}

// Points between whole hertz, or with more decimals than the file shows, are saved exactly:
// rounded, two would read as one frequency (and the file be refused), or a point move.
TEST(OutputCorrectionTest, PointsBetweenWholeHertzSaveExactly) {
    // Written as whole hertz, 0.25 Hz and 0.5 Hz would merge, and 20e9 and 20e9 + 0.4 would read
    // as one frequency. The file would then break the rising rule on load.
    QTemporaryDir dir;
    OutputCorrection c;
    CorrectionOrigin origin;
    origin.ambient_temp_C = 24.123456;
    c.set_origin(origin);
    c.add_point(0.25, 0.123456789);
    c.add_point(0.5, -29.99999);
    c.add_point(20e9, 0.5);
    c.add_point(20e9 + 0.4, 1e-7);
    const std::string path = dir.filePath("exact.csv").toStdString();
    c.save(path);
    const OutputCorrection read = OutputCorrection::load(path);
    EXPECT_EQ(read.frequencies_Hz(), c.frequencies_Hz());
    EXPECT_EQ(read.corrections_dB(), c.corrections_dB());
    EXPECT_EQ(read.origin().ambient_temp_C, 24.123456);
    // Numbers that the usual form holds exactly keep it.
    EXPECT_NE(read.text().find("\n20000000000,0.5\n"), std::string::npos) << read.text();
}

// Each bad file must throw OutputCorrectionError. Its message must start with the file's path and
// ": ", and contain the expected reason.
TEST(OutputCorrectionTest, RefusesWhatItCannotReadWithLineAndReason) {
    struct Case {
        const char* text;
        const char* says;
    };
    const std::string columns = "frequency_Hz,correction_dB\n";
    // Lines count from 1, header lines included. Zero, negative and nan are not frequencies. A
    // correction must be finite and within ±30 dB, so 31 is refused. A repeated frequency does not
    // rise, and a header line after the points is refused.
    const Case cases[] = {
        {"", "no \"frequency_Hz,correction_dB\" line"},
        {"frequency_Hz,correction_dB\n", "no points"},
        {"freq,corr\n1e9,0\n", "line 1: the columns must be"},
        {"frequency_Hz,correction_dB\n1e9\n", "line 2: a row needs two values"},
        {"frequency_Hz,correction_dB\n1e9,0,3\n", "line 2: a row needs two values"},
        {"frequency_Hz,correction_dB\nabc,0\n", "line 2: 'abc' is not a frequency"},
        {"frequency_Hz,correction_dB\n-1e9,0\n", "line 2: '-1e9' is not a frequency"},
        {"frequency_Hz,correction_dB\n0,0\n", "is not a frequency"},
        {"frequency_Hz,correction_dB\nnan,0\n", "is not a frequency"},
        {"frequency_Hz,correction_dB\n1e9,nan\n", "line 2: 'nan' is not a correction"},
        {"frequency_Hz,correction_dB\n1e9,inf\n", "is not a correction"},
        {"frequency_Hz,correction_dB\n1e9,31\n", "is not a correction within ±30 dB"},
        {"frequency_Hz,correction_dB\n1e9,0.5 dB\n", "is not a correction"},
        {"frequency_Hz,correction_dB\n2e9,0\n1e9,0\n", "line 3: frequencies must rise"},
        {"frequency_Hz,correction_dB\n1e9,0\n1e9,0\n", "line 3: frequencies must rise"},
        {"frequency_Hz,correction_dB\n1e9,0\n# band: 3\n", "line 3: a header line after"},
        {"# ambient_temp_C: warm\nfrequency_Hz,correction_dB\n1e9,0\n",
         "line 1: 'warm' is not a temperature"},
        {"# out_cable: /lab/out.s2p\nfrequency_Hz,correction_dB\n1e9,0\n",
         "line 1: the out_cable line needs the file and its sha256"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = write_file(dir, "bad.csv", c.text);
        try {
            OutputCorrection::load(path);
            ADD_FAILURE() << "read";
        } catch (const OutputCorrectionError& e) {
            const std::string what = e.what();
            // rfind with position 0 only matches at the start, so a result of 0 means the message
            // begins with the path.
            EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
    // A missing file and a directory are both refused with the same error type.
    EXPECT_THROW(OutputCorrection::load(dir.filePath("missing.csv").toStdString()),
                 OutputCorrectionError);
    EXPECT_THROW(OutputCorrection::load(dir.path().toStdString()), OutputCorrectionError);
}

// The error must say the file cannot be written, not just fail.
TEST(OutputCorrectionTest, ASaveThatFailsSaysWhy) {
    QTemporaryDir dir;
    OutputCorrection c;
    c.add_point(1e9, 0.25);
    try {
        c.save(dir.filePath("no/such/folder/c.csv").toStdString());
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const OutputCorrectionError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be written"), std::string::npos) << e.what();
    }
}

// add_point refuses a repeated frequency, a NaN correction and 40 dB with PreconditionError, not
// OutputCorrectionError. An empty correction has no value to give.
TEST(OutputCorrectionTest, PointsMustRiseAndBeFinite) {
    OutputCorrection c;
    c.add_point(1e9, 0.0);
    EXPECT_THROW(c.add_point(1e9, 0.0), PreconditionError);
    EXPECT_THROW(c.add_point(2e9, NAN), PreconditionError);
    EXPECT_THROW(c.add_point(2e9, 40.0), PreconditionError);
    EXPECT_THROW(OutputCorrection().correction_dB(1e9), PreconditionError);
}

// The serial is the third comma-separated field of an identity answer, with spaces trimmed. Fewer
// than three fields, or no answer, gives std::nullopt.
TEST(OutputCorrectionTest, SerialNumberFromIdentity) {
    EXPECT_EQ(serial_from_identity(std::string("Koravel,XMU100A,101026,TamroV1.0.10")), "101026");
    EXPECT_EQ(serial_from_identity(std::string("Koravel, XMU100A , 7 ,x")), "7");
    EXPECT_EQ(serial_from_identity(std::string("Koravel,XMU100A")), std::nullopt);
    EXPECT_EQ(serial_from_identity(std::nullopt), std::nullopt);
}

}  // namespace
