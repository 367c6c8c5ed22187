/*
 * Exercises FactoryCalFile, which takes a converter's serial number and the raw bytes of its
 * factory calibration data. It splits the bytes at '!*' separators, reads each section's header
 * lines into a MeasurementRecord, sorts the records into classes and can save them to a folder.
 * The tests run from the free functions split_sections and process_measurement_headers, through
 * construction and its recorded first error, to classification, the band table and gain
 * corrections. They then cover saving with its file names and refusals, the bundled simulated
 * data, and a fuzz pass over cut and mutated text. kBody, kTable and section() are the building
 * blocks for the synthetic files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <random>

#include "bands/bands.h"
#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "factory_cal_file/orvel_bands_yaml.h"
#include "gain_states.h"
#include "resources.h"

namespace {

// An option line, then two points at 20 and 30 GHz with 25 and 27 in the fourth column; the gain
// test expects 26 at 25 GHz, midway between them.
const char* const kBody = "# GHz S DB R 50\n20 -20 0 25 0 -60 0 -20 0\n30 -20 0 27 0 -60 0 -20 0\n";
// A one-band table of key: value lines, placed before the first separator. The tests expect it
// back unchanged as bands_file_contents, and bands() lists its band under the name 1.
const char* const kTable =
    "FreqUnit: GHz\nPowUnit: dBm\nBandName1: Band\nBandScpi1: BAND1\nLoIn_Freq1: 18.0\n"
    "LoIn_Pow1: 10.0\nLoIn_MulCoeff1: 1\nIfIn_FreqLow1: 2.0\nIfIn_FreqHigh1: 12.0\n"
    "Rf_FreqLow1: 20\nRf_FreqHigh1: 30.0\nRf_BW1: 10.0\nRf_Bpf1: F1\nRf_MixerCoeff1: 1\n";

// One section: the separator '!*n' and a newline, three header lines each led by '!'
// (temperatures, band, gain state), then the body. For 1, "25", "BAND1", "HI" it gives
// "!*1\n!25\n!BAND1\n!HI\n" followed by kBody.
std::string section(int n, const std::string& temps, const std::string& band,
                    const std::string& state, const std::string& body = kBody) {
    return "!*" + std::to_string(n) + "\n!" + temps + "\n!" + band + "\n!" + state + "\n" + body;
}

// The explicit size keeps embedded NULs and high bytes that a C-string copy would stop at.
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<int>(s.size()));
}

// "<missing>" lets an absent file fail a comparison with a readable value rather than an empty
// string.
std::string read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// ---- Splitting ----

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> sections;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

// A separator is '!*', one or more digits, then LF or CR LF; anything else stays in the text. N
// separators give N+1 parts, and empty parts are kept.
TEST_P(Split, AtEverySeparatorOnly) {
    EXPECT_EQ(split_sections(GetParam().text), GetParam().sections);
}

// In BangsBefore only the last '!' of "!!*2\n" starts the separator, leaving "!" before it, and
// "x!*y" has no digits so it stays. CutShort ends before any line end, so it is no separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(SplitCase{"None", "a\nb\n", {"a\nb\n"}},
                      SplitCase{"OneDigitLf", "a!*1\nb", {"a", "b"}},
                      SplitCase{"ThreeDigitsCrLf", "a!*123\r\nb", {"a", "b"}},
                      SplitCase{"NoDigits", "a!*\nb", {"a!*\nb"}},
                      SplitCase{"CrWithoutLf", "a!*12\rb", {"a!*12\rb"}},
                      SplitCase{"TwoCrs", "a!*1\r\r\nb", {"a!*1\r\r\nb"}},
                      SplitCase{"BangsBefore", "!!*2\nx!*y\n!*3\n", {"!", "x!*y\n", ""}},
                      SplitCase{"AtStartAndEnd", "!*1\nmid!*2\n", {"", "mid", ""}},
                      SplitCase{"Adjacent", "!*1\n!*2\n", {"", "", ""}},
                      SplitCase{"CutShort", "a!*12", {"a!*12"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Headers ----

struct HeaderCase {
    const char* name;
    std::string section;
    double chamber_C;
    // Converter temperatures are absent when the line holds only the chamber value.
    std::optional<double> ambient_C, output_C, input_C;
    std::string band, state, body;
};

class Headers : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Headers, ReadTemperaturesAndTexts) {
    const auto& c = GetParam();
    // The section here is what follows a separator: its first three lines are headers and the rest
    // is the body.
    const MeasurementRecord r = process_measurement_headers(c.section);
    EXPECT_EQ(r.chamber_temp_C, c.chamber_C);
    EXPECT_EQ(r.xmu_ambient_temp_C, c.ambient_C);
    EXPECT_EQ(r.xmu_output_temp_C, c.output_C);
    EXPECT_EQ(r.xmu_input_temp_C, c.input_C);
    EXPECT_EQ(r.band_scpi, c.band);
    EXPECT_EQ(r.gain_state_scpi, c.state);
    EXPECT_EQ(r.contents, c.body);
}

// After the chamber value, the semicolon fields give ambient, output and input by position. Text
// up to the last '=' is dropped ("x=y=7" is 7), and fields past the fourth are ignored, even
// "10xyz". Headers are trimmed of blanks and CR, and their first character is dropped whatever it
// is, multibyte ones too. The body keeps its CR LF. Missing or empty header lines give empty band
// and state.
INSTANTIATE_TEST_SUITE_P(
    Cases, Headers,
    ::testing::Values(
        HeaderCase{
            "ChamberOnly", "!25.0\n!BAND1\n!HI\nbody\n", 25, {}, {}, {}, "BAND1", "HI", "body\n"},
        HeaderCase{"ConverterTemperatures",
                   "!-10;Ambient=-4.5;Output=0.5;Input=2.0 \xC2\xB0"
                   "C\n!BAND2\n!LO\nb",
                   -10, -4.5, 0.5, 2.0, "BAND2", "LO", "b"},
        HeaderCase{"FieldsWithoutEqualsAndExtras", "!5;6;x=y=7;8;9;10xyz\n!B\n!S\n", 5, 6, 7, 8,
                   "B", "S", ""},
        HeaderCase{"BlanksCrAndFirstCharacterDropped",
                   "  #25 \r\n\t*BAND1 \r\n *HI\r\nbody\r\n",
                   25,
                   {},
                   {},
                   {},
                   "BAND1",
                   "HI",
                   "body\r\n"},
        HeaderCase{"MultibyteFirstCharacter",
                   "\xC2\xB0"
                   "30\n\xE2\x80\xA2"
                   "BAND1\n!HI\n",
                   30,
                   {},
                   {},
                   {},
                   "BAND1",
                   "HI",
                   ""},
        HeaderCase{"OnlyTemperatureLine", "!40", 40, {}, {}, {}, "", "", ""},
        HeaderCase{"EmptyLines", "!40\n\n\nbody", 40, {}, {}, {}, "", "", "body"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of these fails: an empty temperature line, non-numbers, nan, inf, values beyond a double,
// only two converter fields, or a converter field that is not a number.
TEST(Headers, UnreadableTemperatureLinesFail) {
    for (const char* s : {"", "\n", "!\n!B\n!S\n", "!abc\n",
                          "!25;1;2 \xC2\xB0"
                          "C\n",
                          "!25;a=x;2;3xyz\n", "!nan\n", "!inf\n", "!1e400\n", "!-1e999\n"})
        EXPECT_THROW(process_measurement_headers(s), ParseError) << s;
    // Beyond any double, however it is written: never a temperature of 0.
    const std::string huge = "1" + std::string(400, '0');
    // These digit strings stay beyond a double even with a fraction or an exponent of -3, so each
    // must fail rather than be read as some other number.
    for (const std::string& s : {"!" + huge + ".5\n", "!" + huge + "e-3\n",
                                 "!25;a=" + huge +
                                     ".0;2;3 \xC2\xB0"
                                     "C\n",
                                 "!25;a=1;b=2;c=-" + huge +
                                     ".0 \xC2\xB0"
                                     "C\n"})
        EXPECT_THROW(process_measurement_headers(s), ParseError) << s.substr(0, 40);
}

// Messages quote the start of a text from the data, never all of it.
TEST(Headers, LongTextsAreQuotedShort) {
    // One million sevens, far longer than any message should quote.
    const std::string long_text(1'000'000, '7');
    const std::string sections[] = {
        "!x" + long_text + "\n!B\n!S\n",
        "!" + long_text +
            ";1;2 \xC2\xB0"
            "C\n!B\n!S\n",
        "!25;a=1;b=" + long_text +
            "x;c=3 \xC2\xB0"
            "C\n!B\n!S\n",
    };
    for (const std::string& section : sections) {
        try {
            process_measurement_headers(section);
            ADD_FAILURE() << "no failure: " << section.substr(0, 40);
        } catch (const ParseError& e) {
            const std::string message = e.what();
            EXPECT_LT(message.size(), 200u) << message.substr(0, 200);
            // The message shows a short start of the text, then "...'" and the text's length in
            // parentheses; the pattern matches lengths from 1000000 up.
            EXPECT_NE(message.find("...' (100000"), std::string::npos) << message.substr(0, 200);
        }
    }
}

// ---- Construction ----

struct ErrorCase {
    const char* name;
    long long serial_no;
    std::string contents;
    std::optional<std::string> error;
    std::optional<std::string> bands_text;  // no value: the shipped one of the serial number
    bool records;                           // record lists set
};

class Construction : public ::testing::TestWithParam<ErrorCase> {};

// For these contents construction does not throw; it records the first problem in error() and
// keeps the raw bytes. Without a usable table, bands_file_contents is the shipped one: the default
// above kLastOldSerialNo, the old one otherwise.
TEST_P(Construction, RecordsTheFirstProblem) {
    const auto& c = GetParam();
    const FactoryCalFile file(c.serial_no, bytes(c.contents));
    EXPECT_EQ(file.error(), c.error);
    const std::string& shipped =
        c.serial_no > kLastOldSerialNo ? default_bands_file_contents() : old_bands_file_contents();
    EXPECT_EQ(file.bands_file_contents(), c.bands_text.value_or(shipped));
    EXPECT_EQ(file.gain_measurements().has_value(), c.records);
    EXPECT_EQ(file.group_delay_measurements().has_value(), c.records);
    EXPECT_EQ(file.contents(), bytes(c.contents));
}

// Invalid bytes, overlong forms, surrogates and a sequence cut at the end all fail UTF-8 decoding.
// A trailing separator leaves an empty last section whose headers cannot be read: the table is
// kept but no record lists. An empty first section gives "" as the table text rather than the
// shipped one, and the records are still set.
INSTANTIATE_TEST_SUITE_P(
    Cases, Construction,
    ::testing::Values(
        ErrorCase{"NoSeparatorOld",
                  101021,
                  "just text",
                  "File did not split into 2+ sections",
                  {},
                  false},
        ErrorCase{"NoSeparatorCurrent",
                  101022,
                  "just text",
                  "File did not split into 2+ sections",
                  {},
                  false},
        ErrorCase{"Empty", 101026, "", "File did not split into 2+ sections", {}, false},
        ErrorCase{"InvalidByte",
                  101026,
                  "a\xFF!*1\n!25\n",
                  "Contents cannot be decoded into UTF-8 text",
                  {},
                  false},
        ErrorCase{"Overlong",
                  101026,
                  "\xC0\xAF!*1\n!25\n",
                  "Contents cannot be decoded into UTF-8 text",
                  {},
                  false},
        ErrorCase{"Surrogate",
                  101026,
                  "\xED\xA0\x80!*1\n!25\n",
                  "Contents cannot be decoded into UTF-8 text",
                  {},
                  false},
        ErrorCase{"CutSequence",
                  101026,
                  "!*1\n!25\n\xE2\x82",
                  "Contents cannot be decoded into UTF-8 text",
                  {},
                  false},
        ErrorCase{"EndsWithSeparator", 101026,
                  std::string(kTable) + section(1, "25", "BAND1", "HI") + "!*2\n",
                  "Could not process measurement headers", kTable, false},
        ErrorCase{"BadTemperature", 101026, std::string(kTable) + section(1, "warm", "BAND1", "HI"),
                  "Could not process measurement headers", kTable, false},
        ErrorCase{"BeginsWithSeparator", 101026, section(1, "25", "BAND1", "HI"), std::nullopt, "",
                  true},
        ErrorCase{"Good", 101026, std::string(kTable) + section(1, "25", "BAND1", "HI"),
                  std::nullopt, kTable, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The text constructor throws ParseError for trailing junk or empty text, and keeps its message
// short even for a 100000-digit number.
TEST(Construction, SerialNumberAsText) {
    EXPECT_EQ(FactoryCalFile(std::string("101021"), QByteArray()).serial_no(), 101021);
    EXPECT_EQ(FactoryCalFile(std::string("101021"), QByteArray()).bands_file_contents(),
              old_bands_file_contents());
    EXPECT_THROW(FactoryCalFile(std::string("10102x"), QByteArray()), ParseError);
    EXPECT_THROW(FactoryCalFile(std::string(""), QByteArray()), ParseError);
    try {
        FactoryCalFile(std::string(100'000, '9') + "x", QByteArray());
        ADD_FAILURE() << "no failure";
    } catch (const ParseError& e) {
        EXPECT_LT(std::string(e.what()).size(), 200u);
    }
}

// One record of every class, and the near misses that must not be taken for them.
std::string classified_data() {
    // Classes are tried in order. A body starting "!Measurements:" with two blanks before
    // GroupDelay is group delay even under IFPOWER; one blank is not. Band IFPOWER or LOPOWER,
    // matched case-sensitively, gives IF or LO power, and a band ending _FRFCPLR gives a detector
    // record. The rest is gain.
    return std::string(kTable) +              //
           section(1, "25", "BAND1", "HI") +  // gain
           section(2, "25", "IFPOWER", "HI",
                   "!Measurements:  GroupDelay\n1 2\n") +                    // group delay first
           section(3, "25", "BAND1", "LO", "!Measurements: GroupDelay\n") +  // one blank: gain
           section(4, "5", "IFPOWER", "LO") +                                // IF power
           section(5, "5", "ifpower", "HI") +                                // gain
           section(6, "-5.5", "LOPOWER", "HI") +                             // LO power
           section(7, "25", "BAND1_FRFCPLR", "HI") +                         // RF coupler
           section(8,
                   "25;a=31;b=36;c=33 \xC2\xB0"
                   "C",
                   "BAND2", "HI");  // gain
}

TEST(Classes, EachRecordInTheFirstClassItMeets) {
    const FactoryCalFile file(101026, bytes(classified_data()));
    ASSERT_FALSE(file.error()) << *file.error();
    // Nine parts: the table before the first separator and the eight sections.
    ASSERT_EQ(file.parts()->size(), 9u);
    auto bands_of = [](const std::optional<SharedMeasurementRecords>& list) {
        std::vector<std::string> out;
        for (const auto& r : **list) out.push_back(r.band_scpi + "/" + r.gain_state_scpi);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(bands_of(file.group_delay_measurements()), V{"IFPOWER/HI"});
    EXPECT_EQ(bands_of(file.if_power_measurements()), V{"IFPOWER/LO"});
    EXPECT_EQ(bands_of(file.lo_power_measurements()), V{"LOPOWER/HI"});
    EXPECT_EQ(bands_of(file.detector_measurements()), V{"BAND1/HI"});
    EXPECT_EQ(bands_of(file.gain_measurements()),
              (V{"BAND1/HI", "BAND1/LO", "ifpower/HI", "BAND2/HI"}));
    // The header "25;a=31;b=36;c=33" gives ambient 31 and input 33: position decides, not the key
    // letters.
    const MeasurementRecord& last = (*file.gain_measurements())->back();
    EXPECT_EQ(last.xmu_ambient_temp_C, 31.0);
    EXPECT_EQ(last.xmu_input_temp_C, 33.0);
}

TEST(Classes, BandTableAndGainCorrectionsFromTheData) {
    const FactoryCalFile file(101026, bytes(classified_data()));
    const auto bands = file.bands();
    EXPECT_EQ(bands->names(), std::vector<std::string>{"1"});
    // kBody has 25 dB at 20 GHz and 27 dB at 30 GHz, so 25 GHz interpolates linearly to 26 dB.
    EXPECT_NEAR(file.gain_corrections()->s21_dB(25e9, "BAND1", "HI"), 26.0, 1e-9);
    const FactoryCalFile broken(101026, QByteArray("no sections"));
    // gain_corrections requires the record lists and throws PreconditionError without them, while
    // bands() falls back to the shipped default table.
    EXPECT_THROW(broken.gain_corrections(), PreconditionError);
    EXPECT_EQ(broken.bands()->names(), process_bands(default_bands_file_contents()).keys());
    const FactoryCalFile bad_table(101026, bytes("a: [\n" + section(1, "25", "BAND1", "HI")));
    // "a: [" is an unclosed YAML sequence; the failure comes only when the definitions are asked
    // for, not at construction.
    EXPECT_ANY_THROW(bad_table.band_definitions());
}

// ---- Saving ----

class Save : public ::testing::Test {
  protected:
    QTemporaryDir root_;
    // The folder is named after the model and serial number; save is expected to create it under
    // the temporary root.
    QString folder_ = root_.filePath("XMU100A_101026_factory_cal_data");
    QString at(const QString& relative) const { return QDir(folder_).filePath(relative); }
    QStringList all_files() const {
        QStringList out;
        // Hidden files are listed too, so any stray file that save writes shows up.
        QDirIterator it(root_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) out << QDir(root_.path()).relativeFilePath(it.next());
        out.sort();
        return out;
    }
};

TEST_F(Save, WritesEveryClassUnderItsName) {
    const std::string data = classified_data();
    const FactoryCalFile file(101026, bytes(data));
    ASSERT_TRUE(file.save(folder_));
    const QString p = "XMU100A_101026_factory_cal_data/";
    // Each name is Band_ plus the band text without its first four characters (BAND1 gives 1,
    // ifpower gives wer), or IF_Power/LO_Power. Then come the chamber temperature to one decimal
    // and the gain state. Detector names end in _RF_CPLR, group delay is .txt and the rest .s2p.
    EXPECT_EQ(
        all_files().join("\n").toStdString(),
        (QStringList{p + "Detector/Band_1_25.0_HI_RF_CPLR.s2p", p + "Detector/IF_Power_5.0_LO.s2p",
                     p + "Detector/LO_Power_-5.5_HI.s2p", p + "Gain/Band_1_25.0_HI.s2p",
                     p + "Gain/Band_1_25.0_LO.s2p", p + "Gain/Band_2_25.0_HI.s2p",
                     p + "Gain/Band_wer_5.0_HI.s2p", p + "GroupDelay/Band_WER_25.0_HI.txt",
                     p + "bands.yaml", p + "factory_cal.txt"})
            .join("\n")
            .toStdString());
    EXPECT_EQ(read_file(at("Gain/Band_1_25.0_HI.s2p")), kBody);
    EXPECT_EQ(read_file(at("factory_cal.txt")), data);
    EXPECT_EQ(read_file(at("bands.yaml")), kTable);
}

TEST_F(Save, ErrorFileAndShippedTableWhenTheDataDoNotSplit) {
    // Data that does not split is still saved: the raw bytes, the error text with a newline and
    // this serial number's shipped table, but no class folders.
    const FactoryCalFile file(101021, QByteArray("\x01\x02 raw"));
    ASSERT_TRUE(file.save(folder_));
    EXPECT_EQ(read_file(at("error.txt")), "File did not split into 2+ sections\n");
    EXPECT_EQ(read_file(at("bands.yaml")), old_bands_file_contents());
    EXPECT_EQ(read_file(at("factory_cal.txt")), "\x01\x02 raw");
    EXPECT_FALSE(QDir(at("Gain")).exists());
}

// An empty first section writes no bands.yaml, while the records are still saved.
TEST_F(Save, NoBandTableFileForAnEmptyFirstSection) {
    ASSERT_TRUE(FactoryCalFile(101026, bytes(section(1, "25", "BAND1", "HI"))).save(folder_));
    EXPECT_FALSE(QFile::exists(at("bands.yaml")));
    EXPECT_TRUE(QFile::exists(at("Gain/Band_1_25.0_HI.s2p")));
}

// An existing folder is reused and its files are cut to the new contents. A missing parent, or a
// path that is an existing file, makes save return false.
TEST_F(Save, ExistingFolderIsOverwrittenMissingParentOrFileIsRefused) {
    ASSERT_TRUE(QDir().mkdir(folder_));
    QFile old(at("factory_cal.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer than the new ones");
    old.close();
    const FactoryCalFile file(101026, QByteArray("new"));
    EXPECT_TRUE(file.save(folder_));
    EXPECT_EQ(read_file(at("factory_cal.txt")), "new");
    EXPECT_FALSE(file.save(root_.filePath("missing/parent")));
    EXPECT_FALSE(file.save(at("factory_cal.txt")));
}

struct UnsafeCase {
    const char* name;
    std::string band;
    std::string state;
};

class SaveUnsafeNames : public Save, public ::testing::WithParamInterface<UnsafeCase> {};

// Names with path parts, backslashes or control characters (including the C1 character U+0085)
// make save fail at that record. Files written before it, such as factory_cal.txt, stay, and
// nothing lands outside the folder.
TEST_P(SaveUnsafeNames, RefusedBeforeTheFileAndNothingOutsideTheFolder) {
    const std::string data = std::string(kTable) + section(1, "25", "BAND1", "HI") +
                             section(2, "25", GetParam().band, GetParam().state);
    const FactoryCalFile file(101026, bytes(data));
    ASSERT_FALSE(file.error());
    EXPECT_FALSE(file.save(folder_));
    for (const QString& f : all_files()) {
        EXPECT_TRUE(f.startsWith("XMU100A_101026_factory_cal_data/")) << f.toStdString();
        EXPECT_FALSE(f.contains("evil")) << f.toStdString();
    }
    EXPECT_TRUE(QFile::exists(at("factory_cal.txt")));  // written before the bad one
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveUnsafeNames,
    ::testing::Values(UnsafeCase{"ParentInBand", "BAND../../../evil", "HI"},
                      UnsafeCase{"SlashInGainState", "BAND1", "HI/../../evil"},
                      UnsafeCase{"Backslash", "BAND1", "..\\evil"},
                      UnsafeCase{"ControlCharacter", "BAND1", "H\x01I_evil"},
                      UnsafeCase{"C1ControlCharacter", "BAND1", "H\xC2\x85I_evil"},
                      UnsafeCase{"RfCouplerParent", "BAND/../evil_RFCPLR", "HI"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The simulated converter's data ----

TEST(SimulatedFactoryData, ParsesCompletelyWithGainForEveryBandAndGainState) {
    // The bundled simulated data, over a megabyte, must parse without error and carry the default
    // band table.
    const QByteArray data = read_resource(":/simulated/factory_cal.txt");
    EXPECT_GT(data.size(), 1000000);
    const FactoryCalFile file(101026, data);
    ASSERT_FALSE(file.error()) << *file.error();
    EXPECT_EQ(file.bands_file_contents(), default_bands_file_contents());
    const auto bands = file.bands();
    EXPECT_EQ(bands->names(), default_definitions()->keys());
    const auto gain = file.gain_corrections();
    for (const auto& name : bands->names()) {
        const BandDefinition& d = bands->definition(name);
        for (const auto& state : gain_states()) {
            // Within one band and gain state the records either all carry converter temperatures
            // or none do; this first pass finds which.
            bool scale_with_converter = false;
            for (const auto* r : gain->gain_measurements_for(d.scpi(), state.scpi))
                scale_with_converter |= r->xmu_ambient_temp_C.has_value();
            const auto records = gain->gain_measurements_for(d.scpi(), state.scpi);
            EXPECT_GE(records.size(), 3u) << name << state.scpi;
            for (const auto* r : records)
                EXPECT_EQ(r->xmu_ambient_temp_C.has_value(), scale_with_converter);
            const double mid = 0.5 * (d.rf_min_frequency_Hz() + d.rf_max_frequency_Hz());
            // The last argument is a temperature: mid-band gain must be lower at 50 than at 0 and
            // lie between 0 and 40 dB.
            const double cold = gain->s21_dB(mid, d.scpi(), state.scpi, 0.0);
            const double hot = gain->s21_dB(mid, d.scpi(), state.scpi, 50.0);
            EXPECT_GT(cold, hot) << name << state.scpi;
            EXPECT_GT(hot, 0.0);
            EXPECT_LT(cold, 40.0);
        }
    }
    // Every other class holds at least one record; each list is an optional around a shared list,
    // hence the double dereference.
    for (const auto* list : {&file.group_delay_measurements(), &file.if_power_measurements(),
                             &file.lo_power_measurements(), &file.detector_measurements()})
        EXPECT_FALSE((**list)->empty());
    EXPECT_FALSE(read_resource(":/simulated/user_cal.txt").isEmpty());
}

// ---- Robustness ----

// Truncated and mutated data never crash: every problem ends in error() or in a failure of the
// kinds the callers catch.
TEST(FactoryCalFuzz, MutatedDataNeverCrash) {
    // The seed holds a record of each class and a converter-temperature header, so mutations reach
    // several parsing paths.
    const std::string seed =
        std::string(kTable) + section(1, "25", "BAND1", "HI") +
        section(2,
                "-5;a=1;b=2;c=3 \xC2\xB0"
                "C",
                "BAND1_FRFCPLR", "LO") +
        section(3, "25", "IFPOWER", "HI", "!Measurements:  GroupDelay\n1 2\n") +
        section(4, "40", "BAND1", "HI");
    // Only std::runtime_error and its subclasses are caught, so any other exception fails the
    // test. gain_corrections is asked for only when records exist, because of its precondition.
    auto exercise = [](const std::string& text) {
        const FactoryCalFile file(101026, bytes(text));
        try {
            file.bands()->names();
        } catch (const std::runtime_error&) {
        }
        if (file.gain_measurements()) {
            try {
                file.gain_corrections()->s21_dB(25e9, "BAND1", "HI", 30);
            } catch (const std::runtime_error&) {
            }
        }
    };
    // Every third prefix of the seed, from empty to whole.
    for (std::size_t cut = 0; cut <= seed.size(); cut += 3) exercise(seed.substr(0, cut));
    // A fixed seed makes every run apply the same mutations.
    std::mt19937 rng(101026);
    const std::string alphabet = "!*0123456789\r\n;=:.-_ #[]{}&*|>'\"BANDHILORFCPLR\xC2\xB0";
    for (int round = 0; round < 1500; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(rng() % 10);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % (text.size() + 1);
            // Each round makes one to ten edits: insert an alphabet character, erase one to four
            // characters, or overwrite one with any byte. The alphabet holds both bytes of the
            // degree sign, so single inserts can also break UTF-8.
            switch (rng() % 3) {
                case 0:
                    text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
                case 1:
                    // erase takes at most what remains, so a count past the end only shortens the
                    // text.
                    if (at < text.size()) text.erase(at, 1 + rng() % 4);
                    break;
                default:
                    if (at < text.size()) text[at] = static_cast<char>(rng() % 256);
                    break;
            }
        }
        exercise(text);
    }
}

}  // namespace
