/*
 * Checks parse_command_line, which turns a Qt argument list into a CommandLineOutcome: either
 * settings to run with, or no settings plus a message and an exit status. Each test builds a
 * QStringList whose first entry is the program name and hands it to the parser. The tests cover
 * the defaults, every option's value, the help and version texts (status 0) and usage errors
 * (status 2). Two tables drive the parameterized suites, one for the options that only print a
 * text and one for rejected input.
 */
#include <gtest/gtest.h>

#include "command_line.h"

namespace {

// Puts a program name first, as argv[0] would be, so the parser reads only the given strings as
// options.
CommandLineOutcome parse(std::initializer_list<const char*> args) {
    QStringList list{QStringLiteral("xmu-control")};
    for (const char* a : args) list << QString::fromUtf8(a);
    return parse_command_line(list);
}

TEST(CommandLine, DefaultsWithoutArguments) {
    const auto outcome = parse({});
    ASSERT_TRUE(outcome.settings);
    const auto& s = *outcome.settings;
    EXPECT_EQ(s.if_port, 5025);
    EXPECT_EQ(s.lo_port, 5025);
    EXPECT_EQ(s.xmu_port, 5025);
    EXPECT_FALSE(s.debug);
    EXPECT_EQ(s.serial_no, 101026);
    EXPECT_FALSE(s.no_factory_cal);
    // Without the option no calibration file is set at all; an empty name would not do.
    EXPECT_FALSE(s.factory_cal_file);
    EXPECT_EQ(s.ambient_temp_c, 25.0);
    EXPECT_EQ(s.input_temp_c, 27.0);
    EXPECT_EQ(s.output_temp_c, 30.0);
    EXPECT_EQ(s.gain_error_db, 0.0);
}

TEST(CommandLine, EveryOptionIsRead) {
    // Mixes the spaced and '=' forms of values. It also passes a negative number that must not be
    // taken for an option, and exponent notation: 1e1 comes out as 10.0.
    const auto outcome = parse(
        {"--if-port", "5001", "--lo-port=5002", "--xmu-port", "5026", "--debug", "--serial-no",
         "101021", "--no-factory-cal", "--factory-cal-file", "cal.txt", "--ambient-temp-c", "-5.5",
         "--input-temp-c", "1e1", "--output-temp-c", "31", "--gain-error-db", "0.75"});
    // On failure the parser's message is streamed, so a rejected option shows why.
    ASSERT_TRUE(outcome.settings) << outcome.message;
    const auto& s = *outcome.settings;
    EXPECT_EQ(s.if_port, 5001);
    EXPECT_EQ(s.lo_port, 5002);
    EXPECT_EQ(s.xmu_port, 5026);
    EXPECT_TRUE(s.debug);
    EXPECT_EQ(s.serial_no, 101021);
    EXPECT_TRUE(s.no_factory_cal);
    EXPECT_EQ(s.factory_cal_file, "cal.txt");
    EXPECT_EQ(s.ambient_temp_c, -5.5);
    EXPECT_EQ(s.input_temp_c, 10.0);
    EXPECT_EQ(s.output_temp_c, 31.0);
    EXPECT_EQ(s.gain_error_db, 0.75);
}

TEST(CommandLine, HelpShowsDescriptionAndEveryOption) {
    const auto outcome = parse({"--help"});
    EXPECT_FALSE(outcome.settings);
    EXPECT_EQ(outcome.exit_status, 0);
    // The help text must carry the program's description and name every option, --version
    // included.
    for (const char* text :
         {"XMU Control GUI", "--version", "--if-port", "--lo-port", "--xmu-port", "--debug",
          "--serial-no", "--no-factory-cal", "--factory-cal-file", "--ambient-temp-c",
          "--input-temp-c", "--output-temp-c", "--gain-error-db"})
        EXPECT_NE(outcome.message.find(text), std::string::npos) << text;
}

// Options that print a text and end with status 0 before any value is checked.
struct InformationCase {
    std::vector<const char*> args;
    std::string message;  // the whole text, or its start when `starts_with`
    bool starts_with;
};

class CommandLineInformation : public ::testing::TestWithParam<InformationCase> {};

TEST_P(CommandLineInformation, PrintsTextAndEndsWithStatusZero) {
    // A full path as the program name; the expected texts still say xmu-control, so only its base
    // name appears.
    QStringList list{QStringLiteral("/usr/bin/xmu-control")};
    for (const char* a : GetParam().args) list << QString::fromUtf8(a);
    const auto outcome = parse_command_line(list);
    EXPECT_FALSE(outcome.settings);
    EXPECT_EQ(outcome.exit_status, 0);
    // rfind(prefix, 0) returns 0 only when the message begins with the prefix, so help is matched
    // on its first line alone.
    if (GetParam().starts_with)
        EXPECT_EQ(outcome.message.rfind(GetParam().message, 0), 0u) << outcome.message;
    else
        EXPECT_EQ(outcome.message, GetParam().message);
}

// The version text is one line: the program name, the build's version string and a newline.
const std::string kVersionLine = std::string("xmu-control ") + XMU_PROJECT_VERSION + "\n";

// Single-dash -v and -version also print the version. A bad value or a stray argument alongside it
// does not stop that text.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineInformation,
    ::testing::Values(InformationCase{{"--version"}, kVersionLine, false},
                      InformationCase{{"-v"}, kVersionLine, false},
                      InformationCase{{"-version"}, kVersionLine, false},
                      // Values are checked only when the program is to run.
                      InformationCase{{"--if-port", "abc", "--version"}, kVersionLine, false},
                      InformationCase{{"--version", "stray"}, kVersionLine, false},
                      // Help wins over the version.
                      InformationCase{
                          {"--version", "--help"}, "Usage: xmu-control [options]\n", true},
                      InformationCase{{"-h"}, "Usage: xmu-control [options]\n", true}));

// mentions is text the error message must contain, usually the offending value or option name.
struct UsageErrorCase {
    std::vector<const char*> args;
    const char* mentions;
};

class CommandLineUsageError : public ::testing::TestWithParam<UsageErrorCase> {};

TEST_P(CommandLineUsageError, EndsWithStatusTwoAndUsage) {
    QStringList list{QStringLiteral("xmu-control")};
    for (const char* a : GetParam().args) list << QString::fromUtf8(a);
    const auto outcome = parse_command_line(list);
    EXPECT_FALSE(outcome.settings);
    // Usage errors end with status 2, and the message carries the usage text along with the
    // complaint.
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_NE(outcome.message.find("Usage:"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find(GetParam().mentions), std::string::npos) << outcome.message;
}

// Rejects non-numeric, fractional and out-of-range ports, junk after a number, a comma decimal,
// nan, a unit suffix and a missing value. It also rejects unknown options, Qt's own -style, a
// value on --version and positional arguments. Unlike "--version stray", "--version --bogus"
// fails, because an unknown option is refused even next to --version.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineUsageError,
                         ::testing::Values(UsageErrorCase{{"--if-port", "abc"}, "abc"},
                                           UsageErrorCase{{"--lo-port", "50.25"}, "50.25"},
                                           UsageErrorCase{{"--xmu-port", "99999999999"},
                                                          "99999999999"},
                                           UsageErrorCase{{"--serial-no", "10x"}, "10x"},
                                           UsageErrorCase{{"--ambient-temp-c", "warm"}, "warm"},
                                           UsageErrorCase{{"--input-temp-c", "25,5"}, "25,5"},
                                           UsageErrorCase{{"--output-temp-c", "nan"}, "nan"},
                                           UsageErrorCase{{"--gain-error-db", "1dB"}, "1dB"},
                                           UsageErrorCase{{"--xmu-port"}, "xmu-port"},
                                           UsageErrorCase{{"--no-such-option"}, "no-such-option"},
                                           UsageErrorCase{{"-style", "fusion"}, "style"},
                                           UsageErrorCase{{"--version=2"}, "version"},
                                           UsageErrorCase{{"--version", "--bogus"}, "bogus"},
                                           UsageErrorCase{{"stray"}, "stray"}));

}  // namespace
