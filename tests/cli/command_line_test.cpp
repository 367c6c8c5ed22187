// xmu-ctl's command line: instrument addresses, what each command line asks for, usage errors,
// and the two renderings of a result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <limits>
#include <variant>

#include "cli/address.h"
#include "cli/arguments.h"
#include "cli/document.h"
#include "support/adopted_locale.h"
#include "unit_text.h"

namespace {

// Run again under a comma-decimal locale (tests/CMakeLists.txt).
const auto* const environment = ::testing::AddGlobalTestEnvironment(new AdoptedLocale);

using cli::Command;
using cli::InstrumentAddress;
using cli::Invocation;
using ::testing::HasSubstr;

// --- addresses ----------------------------------------------------------------------------

struct AddressCase {
    const char* text;
    const char* host;  // nullptr: not an address
    // The port expected when host is set; 5025 where the text names none.
    int port;
};

// Names a case by its quoted text in test output, so an empty text shows as ''.
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << "'" << c.text << "'";
}

class AddressParsing : public ::testing::TestWithParam<AddressCase> {};

// For each table row: parse the text, then expect either the given host and port or a reason.
TEST_P(AddressParsing, GivesHostAndPortOrWhyNot) {
    const auto parsed = cli::parse_instrument_address(GetParam().text);
    // A case without a host expects the string alternative, the reason for refusing, and requires
    // it to say something.
    if (!GetParam().host) {
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_FALSE(std::get<std::string>(parsed).empty());
        return;
    }
    // The streamed reason is evaluated only when the assertion fails, that is when parsed holds
    // the string, so std::get cannot throw here.
    ASSERT_TRUE(std::holds_alternative<InstrumentAddress>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<InstrumentAddress>(parsed),
              (InstrumentAddress{GetParam().host, GetParam().port}));
}

// Without a name generator, gtest numbers these cases, and PrintTo shows which text failed.
// Accepted texts cover the default port 5025, ports 1 and 65535 at the ends of the range, a bare
// IPv6 host whose colons are not read as a port, and bracketed IPv6 with and without a port.
// Rejected texts include an empty text; an empty, zero, too large, signed, letter-tailed or
// blank-led port; unbalanced or misplaced brackets; a bracketed name that is not IPv6; a blank; an
// underscore; and an octet above 255.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressParsing,
    ::testing::Values(
        AddressCase{"192.168.1.20", "192.168.1.20", 5025},
        AddressCase{"192.168.1.20:5026", "192.168.1.20", 5026},
        AddressCase{"xmu.lab", "xmu.lab", 5025}, AddressCase{"xmu.lab:1", "xmu.lab", 1},
        AddressCase{"xmu.lab:65535", "xmu.lab", 65535},
        AddressCase{"fe80::1", "fe80::1", 5025},  // bare IPv6: no port
        AddressCase{"[::1]:5030", "::1", 5030}, AddressCase{"[::1]", "::1", 5025},
        AddressCase{"", nullptr, 0}, AddressCase{"xmu.lab:", nullptr, 0},
        AddressCase{"xmu.lab:0", nullptr, 0}, AddressCase{"xmu.lab:65536", nullptr, 0},
        AddressCase{"xmu.lab:+5", nullptr, 0}, AddressCase{"xmu.lab:5x", nullptr, 0},
        AddressCase{"xmu.lab: 5025", nullptr, 0}, AddressCase{"[::1", nullptr, 0},
        AddressCase{"[::1]5025", nullptr, 0}, AddressCase{"[::1]:", nullptr, 0},
        AddressCase{"[xmu.lab]:5025", nullptr, 0}, AddressCase{"x y", nullptr, 0},
        AddressCase{"under_score:5025", nullptr, 0}, AddressCase{"1.2.3.256", nullptr, 0}));

// text() undoes parsing: an IPv6 host gets the brackets that keep its colons apart from the
// port's, and the port is written even when it is the default 5025.
TEST(AddressText, PutsAnIpv6HostInBrackets) {
    EXPECT_EQ((InstrumentAddress{"::1", 5025}.text()), "[::1]:5025");
    EXPECT_EQ((InstrumentAddress{"xmu.lab", 6000}.text()), "xmu.lab:6000");
}

// --- command lines that are read --------------------------------------------------------

cli::ParseOutcome parse(const std::vector<const char*>& args) {
    // The list starts with a program path, in the place an argument list keeps for the program, so
    // the tested arguments follow it.
    QStringList list{QStringLiteral("/usr/bin/xmu-ctl")};
    for (const char* a : args) list << QString::fromUtf8(a);
    return cli::parse_arguments(list);
}

struct AcceptedCase {
    // Becomes the test's name through the generator lambda, so it holds only letters, digits and
    // underscores.
    const char* name;
    std::vector<const char*> args;
    // Checks only the fields the case is about, on the Invocation the parser returned.
    std::function<void(const Invocation&)> check;
};

class AcceptedCommandLine : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCommandLine, IsReadAsTyped) {
    const auto outcome = parse(GetParam().args);
    // ASSERT stops before check() could dereference an empty invocation; the parser's message
    // explains a refusal.
    ASSERT_TRUE(outcome.invocation) << outcome.message;
    GetParam().check(*outcome.invocation);
}

// Each case is named from its name field by the lambda after the table.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedCommandLine,
    ::testing::Values(AcceptedCase{"apply_defaults",
                                   {"apply", "--frequency", "28 GHz", "--level", "-10 dBm"},
                                   [](const Invocation& in) {
                                       EXPECT_EQ(in.command, Command::APPLY);
                                       EXPECT_EQ(in.output.frequency_Hz, 28e9);
                                       EXPECT_EQ(in.output.power_dBm, -10.0);
                                       // The defaults when only frequency and level are given:
                                       // band and IQ swap Auto, gain Low.
                                       EXPECT_EQ(in.output.band, "Auto");
                                       EXPECT_EQ(in.output.gain_state, "Low");
                                       EXPECT_EQ(in.output.iq_swap, "Auto");
                                       // Flags and optional addresses are absent: no modulation,
                                       // RF not switched off, readable output, no IF address, no
                                       // debugging.
                                       EXPECT_FALSE(in.output.mod);
                                       EXPECT_FALSE(in.rf_off);
                                       EXPECT_FALSE(in.json);
                                       EXPECT_FALSE(in.if_address);
                                       EXPECT_FALSE(in.debug.debug);
                                   }},
                      // Levels in the other units an instrument takes, in dBm.
                      AcceptedCase{
                          "apply_level_in_milliwatts",
                          {"apply", "--frequency", "28 GHz", "--level", "10 mW"},
                          [](const Invocation& in) { EXPECT_EQ(in.output.power_dBm, 10.0); }},
                      AcceptedCase{
                          "lo_level_in_dBW",
                          {"lo", "--frequency", "9 GHz", "--level", "-24 dBW"},
                          [](const Invocation& in) { EXPECT_EQ(in.lo_request.power_dBm, 6.0); }},
                      AcceptedCase{"sweep_level_in_microwatts",
                                   {"sweep", "--start", "24GHz", "--stop", "25GHz", "--points", "2",
                                    "--level", "100 uW"},
                                   [](const Invocation& in) {
                                       // Two points over 24 to 25 GHz are the two ends of the
                                       // range.
                                       ASSERT_EQ(in.sweep.points.size(), 2u);
                                       // 100 uW is 0.1 mW, and 10·log10(0.1) = -10 dBm;
                                       // EXPECT_NEAR allows for a logarithm that need not come out
                                       // exact.
                                       EXPECT_NEAR(in.sweep.points[0].power_dBm, -10.0, 1e-12);
                                   }},
                      AcceptedCase{
                          "apply_everything",
                          {"apply", "--frequency=27.5GHz", "--level=-10.5dBm", "--band", "3",
                           "--gain", "high", "--iq-swap", "on", "--mod", "--out-cable", "out.s2p"},
                          [](const Invocation& in) {
                              // The --name=value form reads like a separate value, and lower-case
                              // high and on come back as High and On.
                              EXPECT_EQ(in.output.frequency_Hz, 27.5e9);
                              EXPECT_EQ(in.output.power_dBm, -10.5);
                              EXPECT_EQ(in.output.band, "3");
                              EXPECT_EQ(in.output.gain_state, "High");
                              EXPECT_EQ(in.output.iq_swap, "On");
                              EXPECT_TRUE(in.output.mod);
                              // The cable file is kept as typed; without its own option the IF
                              // cable stays unset.
                              EXPECT_EQ(in.out_cable, "out.s2p");
                              EXPECT_FALSE(in.if_cable);
                          }},
                      AcceptedCase{"sweep_by_step",
                                   {"sweep", "--start", "20 GHz", "--stop", "21GHz", "--step",
                                    "500 MHz", "--level", "-10.5", "--band", "2", "--gain", "high",
                                    "--dwell-ms", "150", "--rf-off-at-end", "--output", "rows.csv"},
                                   [](const Invocation& in) {
                                       EXPECT_EQ(in.command, Command::SWEEP);
                                       // 20 to 21 GHz in 500 MHz steps gives 20, 20.5 and 21 GHz,
                                       // both ends included, so three points.
                                       ASSERT_EQ(in.sweep.points.size(), 3u);
                                       EXPECT_EQ(in.sweep.points[1].frequency_Hz, 20.5e9);
                                       // A bare level, -10.5, is read in dBm and is carried by the
                                       // points.
                                       EXPECT_EQ(in.sweep.points[2].power_dBm, -10.5);
                                       EXPECT_EQ(in.sweep.common.band, "2");
                                       EXPECT_EQ(in.sweep.common.gain_state, "High");
                                       EXPECT_EQ(in.sweep.common.iq_swap, "Auto");
                                       EXPECT_EQ(in.sweep.dwell.count(), 150);
                                       EXPECT_TRUE(in.sweep.rf_off_at_end);
                                       EXPECT_EQ(in.output_path, "rows.csv");
                                       // Without --list the path stays empty, while output_path
                                       // holds the CSV file named by --output.
                                       EXPECT_TRUE(in.path.empty());
                                   }},
                      AcceptedCase{"sweep_by_count_and_from_a_list",
                                   {"sweep", "--start", "20e9", "--stop", "30e9", "--points", "11",
                                    "--level", "0"},
                                   [](const Invocation& in) {
                                       // 11 points over 20 to 30 GHz make 1 GHz steps, and the
                                       // last must equal the stop exactly, not a value near it.
                                       ASSERT_EQ(in.sweep.points.size(), 11u);
                                       EXPECT_EQ(in.sweep.points.back().frequency_Hz, 30e9);
                                       // Without --dwell-ms the dwell is 0, without
                                       // --rf-off-at-end the flag stays false, and without
                                       // --output output_path is unset.
                                       EXPECT_EQ(in.sweep.dwell.count(), 0);
                                       EXPECT_FALSE(in.sweep.rf_off_at_end);
                                       EXPECT_FALSE(in.output_path);
                                   }},
                      AcceptedCase{"sweep_list",
                                   {"sweep", "--list", "points.csv", "--json"},
                                   [](const Invocation& in) {
                                       EXPECT_EQ(in.path, "points.csv");
                                       EXPECT_TRUE(in.sweep.points.empty());  // read when it runs
                                   }},
                      AcceptedCase{"run_a_session",
                                   {"run", "-", "--stop-on-error", "--xmu", "xmu.lab"},
                                   [](const Invocation& in) {
                                       EXPECT_EQ(in.command, Command::RUN);
                                       // A lone "-" is kept as the script path rather than read as
                                       // an option.
                                       EXPECT_EQ(in.path, "-");
                                       EXPECT_TRUE(in.stop_on_error);
                                       // names_the_bench is expected to hold once --xmu names an
                                       // instrument.
                                       EXPECT_TRUE(names_the_bench(in));
                                   }},
                      AcceptedCase{"general_options_before_the_command",
                                   {"--json", "--if", "[::1]:5030", "apply", "--frequency", "28e9",
                                    "--level", "-10", "--band", "auto"},
                                   [](const Invocation& in) {
                                       // General options are read before the command name; the
                                       // bracketed IPv6 address keeps its port 5030.
                                       EXPECT_TRUE(in.json);
                                       EXPECT_EQ(in.if_address, (InstrumentAddress{"::1", 5030}));
                                       EXPECT_EQ(in.output.frequency_Hz, 28e9);
                                       // Lower-case auto comes back as Auto, the same word the
                                       // default gives.
                                       EXPECT_EQ(in.output.band, "Auto");
                                   }},
                      AcceptedCase{"apply_rf_off_needs_no_values",
                                   {"apply", "--rf-off"},
                                   [](const Invocation& in) { EXPECT_TRUE(in.rf_off); }},
                      AcceptedCase{"if",
                                   {"if", "--frequency", "5.5 GHz", "--level", "-20", "--iq-swap",
                                    "On", "--mod"},
                                   [](const Invocation& in) {
                                       // An IF request carries iq_swap as a flag: On sets it, and
                                       // the next case shows it false when not given.
                                       EXPECT_EQ(in.command, Command::IF);
                                       EXPECT_EQ(in.if_request.frequency_Hz, 5.5e9);
                                       EXPECT_EQ(in.if_request.power_dBm, -20.0);
                                       EXPECT_TRUE(in.if_request.iq_swap);
                                       EXPECT_TRUE(in.if_request.mod);
                                   }},
                      AcceptedCase{
                          "if_iq_swap_off_by_default",
                          {"if", "--frequency", "5.5 GHz", "--level", "-20"},
                          [](const Invocation& in) { EXPECT_FALSE(in.if_request.iq_swap); }},
                      AcceptedCase{
                          "lo",
                          {"lo", "--frequency", "11.25GHz", "--level", "6", "--lo-cable", "lo.s2p"},
                          [](const Invocation& in) {
                              // --lo-cable is stored as a path beside the request's frequency and
                              // level, which a bare 6 gives in dBm.
                              EXPECT_EQ(in.command, Command::LO);
                              EXPECT_EQ(in.lo_request.frequency_Hz, 11.25e9);
                              EXPECT_EQ(in.lo_request.power_dBm, 6.0);
                              EXPECT_EQ(in.lo_cable, "lo.s2p");
                          }},
                      AcceptedCase{"band",
                                   {"band", "2", "--gain", "high"},
                                   [](const Invocation& in) {
                                       // The band name is a positional argument kept as the text
                                       // "2", and high becomes High.
                                       EXPECT_EQ(in.command, Command::BAND);
                                       EXPECT_EQ(in.output.band, "2");
                                       EXPECT_EQ(in.output.gain_state, "High");
                                   }},
                      // As in the window, where a gain state is always selected: Low unless said
                      // otherwise.
                      AcceptedCase{
                          "band_gain_defaults_to_low",
                          {"band", "2"},
                          [](const Invocation& in) { EXPECT_EQ(in.output.gain_state, "Low"); }},
                      // Values that begin with a minus are values, not options, wherever they
                      // stand.
                      AcceptedCase{"negative_values_first",
                                   {"lo", "--level", "-6", "--frequency", "11 GHz"},
                                   [](const Invocation& in) {
                                       // -6 right after --level is its value, not an option, and
                                       // --frequency after it is still read.
                                       EXPECT_EQ(in.lo_request.power_dBm, -6.0);
                                       EXPECT_EQ(in.lo_request.frequency_Hz, 11e9);
                                   }},
                      AcceptedCase{"negative_fraction_without_digit_before_the_point",
                                   {"if", "--frequency", "5 GHz", "--level", "-.5", "--json"},
                                   [](const Invocation& in) {
                                       // -.5 reads as -0.5 although no digit stands before the
                                       // point, and --json after it is still an option.
                                       EXPECT_EQ(in.if_request.power_dBm, -0.5);
                                       EXPECT_TRUE(in.json);
                                   }},
                      AcceptedCase{
                          "single_dash_options",
                          {"status", "-if", "if.lab", "-json"},
                          [](const Invocation& in) {
                              // -if and -json act like --if and --json; a host without a port gets
                              // 5025.
                              EXPECT_EQ(in.if_address, (InstrumentAddress{"if.lab", 5025}));
                              EXPECT_TRUE(in.json);
                          }},
                      AcceptedCase{
                          "preset",
                          {"preset", "XMU"},
                          [](const Invocation&
                                 in) { EXPECT_EQ(in.preset_target, cli::PresetTarget::XMU); }},
                      AcceptedCase{
                          "download_cal",
                          {"download-cal", "/tmp/cal", "--xmu", "xmu.lab:6000"},
                          [](const Invocation& in) {
                              // The directory is a positional path, and a port in the --xmu
                              // address replaces 5025.
                              EXPECT_EQ(in.path, "/tmp/cal");
                              EXPECT_EQ(in.xmu_address, (InstrumentAddress{"xmu.lab", 6000}));
                          }},
                      AcceptedCase{"plan",
                                   {"plan", "--frequency", "28GHz", "--level", "0", "--factory-cal",
                                    "f.txt", "--serial-no", "101021", "--ambient-temp-c", "30.5"},
                                   [](const Invocation& in) {
                                       // --factory-cal fills path, the field the list, script and
                                       // directory also use; --serial-no is read as an integer and
                                       // --ambient-temp-c as a number into the debug settings.
                                       EXPECT_EQ(in.command, Command::PLAN);
                                       EXPECT_EQ(in.path, "f.txt");
                                       EXPECT_EQ(in.debug.serial_no, 101021);
                                       EXPECT_EQ(in.debug.ambient_temp_c, 30.5);
                                   }},
                      AcceptedCase{
                          "s21",
                          {"s21", "c.s2p", "1 GHz", "2.5GHz", "3e9"},
                          [](const Invocation& in) {
                              EXPECT_EQ(in.path, "c.s2p");
                              // After the Touchstone file every remaining argument is a frequency,
                              // each in its own form: "1 GHz", "2.5GHz" and a bare 3e9 in hertz.
                              EXPECT_EQ(in.frequencies_Hz, (std::vector<double>{1e9, 2.5e9, 3e9}));
                          }},
                      AcceptedCase{
                          "status_debug",
                          {"status", "--debug", "--trace", "--no-factory-cal", "--lo",
                           "lo.lab:5026"},
                          [](const Invocation& in) {
                              // --debug and --no-factory-cal land in the debug settings, while
                              // --trace is a field of its own; --lo takes an address like --if.
                              EXPECT_TRUE(in.debug.debug);
                              EXPECT_TRUE(in.debug.no_factory_cal);
                              EXPECT_TRUE(in.trace);
                              EXPECT_EQ(in.lo_address, (InstrumentAddress{"lo.lab", 5026}));
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- usage errors ---------------------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<const char*> args;
    const char* error;  // within the first line, after "xmu-ctl: error: "
    const char* help;   // the command line the second line points to
};

class UsageError : public ::testing::TestWithParam<UsageCase> {};

// The error on the first line, where a terminal shows it, then where to find the usage; no
// pages of usage before it.
TEST_P(UsageError, NamesTheErrorFirstThenWhereTheUsageIs) {
    const auto outcome = parse(GetParam().args);
    EXPECT_FALSE(outcome.invocation);
    // Every usage error refuses the command line: no invocation and exit status 2.
    EXPECT_EQ(outcome.exit_status, 2);
    const std::string& m = outcome.message;
    // The message must contain a line feed; what comes before the first one is the error line.
    const auto end = m.find('\n');
    ASSERT_NE(end, std::string::npos) << m;
    const std::string first = m.substr(0, end);
    // rfind from position 0 returns 0 only when the line starts with the prefix.
    EXPECT_EQ(first.rfind("xmu-ctl: error: ", 0), 0u) << m;
    EXPECT_THAT(first, HasSubstr(GetParam().error));
    // The rest must be exactly the hint and one final line feed, so the message has two lines and
    // nothing more.
    EXPECT_EQ(m.substr(end + 1), std::string("Try \"") + GetParam().help + "\".\n");
}

// Joined to the literal before it by string concatenation, so each address case expects the same
// description of the value.
#define ADDRESS_VALUE "(HOST, HOST:PORT or [IPv6]:PORT)"

// Each case gives a substring of the error line. The hint names the command's own --help once a
// command was read, and plain xmu-ctl --help otherwise, as for no command, an unknown command, or
// --if before the command name. Values are checked after the options are read: a negative
// frequency, a decimal comma, a level in dB or hertz, a misspelt unit, an unknown gain or IQ swap
// word, a zero or sub-hertz step, and a fractional dwell or word count are each refused with their
// own message. The IF command takes only On or Off.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageError,
    ::testing::Values(
        UsageCase{"no_command", {}, "no command", "xmu-ctl --help"},
        UsageCase{
            "unknown_command", {"frobnicate"}, "unknown command 'frobnicate'", "xmu-ctl --help"},
        UsageCase{"unknown_option",
                  {"status", "--bogus"},
                  "unknown option --bogus",
                  "xmu-ctl status --help"},
        UsageCase{"option_of_another_command",
                  {"status", "--frequency", "28GHz"},
                  "status takes no --frequency",
                  "xmu-ctl status --help"},
        // A negative number after an option the command does not take is not named as an
        // option of its own.
        UsageCase{"foreign_option_with_negative_value",
                  {"band", "2", "--level", "-10"},
                  "band takes no --level",
                  "xmu-ctl band --help"},
        UsageCase{"extra_argument",
                  {"status", "now"},
                  "unexpected arguments: now",
                  "xmu-ctl status --help"},
        UsageCase{"value_with_blanks_unquoted",
                  {"apply", "--frequency", "28", "GHz", "--level", "-10"},
                  "unexpected arguments: GHz (a value with blanks needs quotes: --frequency "
                  "\"28 GHz\")",
                  "xmu-ctl apply --help"},
        // Options given no value: last on the line, before another option, before the command.
        UsageCase{"address_last",
                  {"apply", "--if"},
                  "option --if needs a value " ADDRESS_VALUE,
                  "xmu-ctl apply --help"},
        UsageCase{"address_before_an_option",
                  {"apply", "--frequency", "28GHz", "--if", "--level", "-10"},
                  "option --if needs a value " ADDRESS_VALUE,
                  "xmu-ctl apply --help"},
        UsageCase{"address_before_a_value",
                  {"status", "--xmu", "--lo", "127.0.0.1:5025"},
                  "option --xmu needs a value " ADDRESS_VALUE,
                  "xmu-ctl status --help"},
        UsageCase{"address_took_the_command",
                  {"--if", "apply", "--frequency", "28GHz", "--level", "-10"},
                  "option --if needs a value " ADDRESS_VALUE,
                  "xmu-ctl --help"},
        UsageCase{"single_dash_address_last",
                  {"status", "-lo"},
                  "option --lo needs a value " ADDRESS_VALUE,
                  "xmu-ctl status --help"},
        UsageCase{"level_last",
                  {"apply", "--frequency", "28GHz", "--level"},
                  "option --level needs a value (a level",
                  "xmu-ctl apply --help"},
        UsageCase{"level_before_an_option",
                  {"apply", "--level", "--frequency", "28GHz"},
                  "option --level needs a value (a level",
                  "xmu-ctl apply --help"},
        UsageCase{"frequency_before_end_of_options",
                  {"lo", "--frequency", "--", "x"},
                  "option --frequency needs a value (a frequency",
                  "xmu-ctl lo --help"},
        UsageCase{"gain_last",
                  {"band", "2", "--gain"},
                  "option --gain needs a value (High or Low)",
                  "xmu-ctl band --help"},
        UsageCase{"cable_before_an_option",
                  {"status", "--out-cable", "--json"},
                  "option --out-cable needs a value (a Touchstone file)",
                  "xmu-ctl status --help"},
        UsageCase{"serial_no_last",
                  {"cal", "f.txt", "--serial-no"},
                  "option --serial-no needs a value (an integer)",
                  "xmu-ctl cal --help"},
        // Values that are read and found wanting.
        UsageCase{"no_frequency",
                  {"apply", "--level", "-10"},
                  "needs --frequency",
                  "xmu-ctl apply --help"},
        UsageCase{"no_level",
                  {"apply", "--frequency", "28 GHz"},
                  "needs --level",
                  "xmu-ctl apply --help"},
        UsageCase{"negative_frequency",
                  {"apply", "--frequency", "-28 GHz", "--level", "-10"},
                  "'-28 GHz' is not a frequency",
                  "xmu-ctl apply --help"},
        UsageCase{"comma_decimal",
                  {"apply", "--frequency", "27,5 GHz", "--level", "-10"},
                  "'27,5 GHz' is not a frequency",
                  "xmu-ctl apply --help"},
        UsageCase{"level_in_hertz",
                  {"lo", "--frequency", "1 GHz", "--level", "6 GHz"},
                  "'6 GHz' is not a level",
                  "xmu-ctl lo --help"},
        // A text that does not read says which units do.
        UsageCase{"level_in_dB",
                  {"apply", "--frequency", "28 GHz", "--level", "-10dB"},
                  "argument --level: '-10dB' is not a level: give it in dBm (\"-10 dBm\", "
                  "\"-10\"), dBW (\"-40 dBW\") or watts (\"10 mW\"",
                  "xmu-ctl apply --help"},
        UsageCase{
            "sweep_level_in_dB",
            {"sweep", "--start", "20GHz", "--stop", "21GHz", "--points", "3", "--level", "0 dB"},
            "argument --level: '0 dB' is not a level: give it in dBm",
            "xmu-ctl sweep --help"},
        UsageCase{"frequency_misspelt",
                  {"apply", "--frequency", "28 GHzz", "--level", "-10"},
                  "'28 GHzz' is not a frequency: give it in Hz, kHz, MHz, GHz or THz",
                  "xmu-ctl apply --help"},
        UsageCase{
            "sweep_step_misspelt",
            {"sweep", "--start", "20GHz", "--stop", "21GHz", "--step", "1 GZ", "--level", "0"},
            "argument --step: '1 GZ' is not a frequency: give it in Hz",
            "xmu-ctl sweep --help"},
        UsageCase{"gain",
                  {"apply", "--frequency", "28 GHz", "--level", "-10", "--gain", "Medium"},
                  "'Medium' is not High or Low",
                  "xmu-ctl apply --help"},
        UsageCase{"iq_swap",
                  {"apply", "--frequency", "28 GHz", "--level", "-10", "--iq-swap", "Maybe"},
                  "is not Auto, On or Off",
                  "xmu-ctl apply --help"},
        UsageCase{"if_iq_swap_auto",
                  {"if", "--frequency", "5 GHz", "--level", "-10", "--iq-swap", "Auto"},
                  "is not On or Off",
                  "xmu-ctl if --help"},
        UsageCase{
            "band_without_name", {"band", "--gain", "Low"}, "missing NAME", "xmu-ctl band --help"},
        UsageCase{
            "preset_all", {"preset", "all"}, "'all' is not if, lo or xmu", "xmu-ctl preset --help"},
        UsageCase{"address",
                  {"status", "--if", "x y"},
                  "argument --if: 'x y' is not",
                  "xmu-ctl status --help"},
        UsageCase{
            "port", {"status", "--xmu", "xmu.lab:70000"}, "port '70000'", "xmu-ctl status --help"},
        UsageCase{"s21_without_frequency", {"s21", "c.s2p"}, "missing", "xmu-ctl s21 --help"},
        UsageCase{"s21_frequency",
                  {"s21", "c.s2p", "abc"},
                  "'abc' is not a frequency",
                  "xmu-ctl s21 --help"},
        UsageCase{"sweep_without_range",
                  {"sweep", "--level", "0"},
                  "needs --start (or --list)",
                  "xmu-ctl sweep --help"},
        UsageCase{"sweep_step_and_points",
                  {"sweep", "--start", "20GHz", "--stop", "21GHz", "--step", "1GHz", "--points",
                   "3", "--level", "0"},
                  "either --step or --points",
                  "xmu-ctl sweep --help"},
        UsageCase{"sweep_list_and_range",
                  {"sweep", "--list", "p.csv", "--start", "20GHz"},
                  "--list takes no --start",
                  "xmu-ctl sweep --help"},
        UsageCase{"sweep_zero_step",
                  {"sweep", "--start", "20GHz", "--stop", "21GHz", "--step", "0", "--level", "0"},
                  "the step must be above 0 Hz",
                  "xmu-ctl sweep --help"},
        // A bare step is in hertz: half a hertz is too fine before it makes too many points.
        UsageCase{"sweep_step_below_1_Hz",
                  {"sweep", "--start", "24GHz", "--stop", "25GHz", "--step", "0.5", "--level", "0"},
                  "0.5 Hz is below the smallest step of a sweep, 1 Hz",
                  "xmu-ctl sweep --help"},
        UsageCase{"sweep_dwell",
                  {"sweep", "--list", "p.csv", "--dwell-ms", "0.5"},
                  "argument --dwell-ms: '0.5' is not a whole number",
                  "xmu-ctl sweep --help"},
        UsageCase{
            "sweep_points_word",
            {"sweep", "--start", "20GHz", "--stop", "21GHz", "--points", "many", "--level", "0"},
            "argument --points: 'many' is not a whole number",
            "xmu-ctl sweep --help"},
        UsageCase{"run_without_script", {"run"}, "missing FILE|-", "xmu-ctl run --help"},
        UsageCase{"plan_without_data",
                  {"plan", "--frequency", "28GHz", "--level", "0"},
                  "needs --factory-cal",
                  "xmu-ctl plan --help"},
        UsageCase{
            "serial_no", {"status", "--serial-no", "abc"}, "--serial-no", "xmu-ctl status --help"}),
    [](const auto& info) { return std::string(info.param.name); });

// --help and --version: a text on standard output and status 0, before anything is checked.
struct InformationCase {
    // The command line, without the program path that parse() adds.
    std::vector<const char*> args;
    // Substrings the message must contain, each looked for on its own.
    std::vector<const char*> texts;
};

class Information : public ::testing::TestWithParam<InformationCase> {};

TEST_P(Information, PrintsAndEndsWithStatusZero) {
    const auto outcome = parse(GetParam().args);
    // These outcomes carry no invocation either; status 0 sets them apart from a usage error.
    EXPECT_FALSE(outcome.invocation);
    EXPECT_EQ(outcome.exit_status, 0);
    // HasSubstr per text, so their order in the message is not checked.
    for (const char* text : GetParam().texts) EXPECT_THAT(outcome.message, HasSubstr(text));
}

// apply --bogus -v still prints the version: the unknown option is not reported, because version
// and help come before any check. The expected version line is "xmu-ctl ", the XMU_PROJECT_VERSION
// macro and a line feed. The band help states the Low default that band_gain_defaults_to_low
// expects.
INSTANTIATE_TEST_SUITE_P(
    Table, Information,
    ::testing::Values(
        InformationCase{{"--version"}, {"xmu-ctl " XMU_PROJECT_VERSION "\n"}},
        InformationCase{{"apply", "--bogus", "-v"}, {"xmu-ctl " XMU_PROJECT_VERSION "\n"}},
        InformationCase{{"--help"},
                        {"Usage: xmu-ctl <command>", "Commands:", "status", "carrier-leakage",
                         "download-cal DIR", "s21 FILE.s2p FREQ...", "--if <host[:port]>", "--json",
                         "--trace", "--debug", "--frequency", "--factory-cal", "Exit status"}},
        InformationCase{{"apply", "--help"},
                        {"Usage: xmu-ctl apply", "--frequency", "--level", "--band", "--gain",
                         "--iq-swap", "--rf-off", "--out-cable", "--json"}},
        // The help says what a command line without --gain does.
        InformationCase{{"band", "--help"},
                        {"Usage: xmu-ctl band NAME [--gain High|Low]",
                         "The converter's gain state. Default: Low."}}));

// --- renderings -----------------------------------------------------------------------------

cli::Node sample() {
    using cli::Node;
    // One of each kind of node in a record: text, fractional and whole numbers, an empty Node for
    // no value, a flag, lists of texts, of records and of numbers under a key with a unit, and an
    // empty list. The readable text keeps the order of the set() calls.
    return Node::record()
        .set("name", "band 2")
        .set("level_dBm", -10.0)
        .set("count", 3)
        .set("loss_dB", Node())
        .set("on", true)
        .set("messages", Node::list().append("if OUTP:STAT 1").append("lo OUTP:STAT 1"))
        .set("bands", Node::list()
                          .append(Node::record().set("name", "1").set("rf_min_GHz", 20.0))
                          .append(Node::record().set("name", "2").set("rf_min_GHz", 24.5)))
        .set("chamber_temps_C", Node::list().append(25.0).append(-10.5))
        .set("empty", Node::list());
}

TEST(Rendering, ReadableTextNestsRecordsAndLists) {
    // Records nest by two spaces. A list item starts with "- ", and a record in a list puts its
    // first field on that line and the rest under it, four spaces in. No value reads "none" and an
    // empty list "[]". -10.0 and 20.0 lose their fractions, while the numbers under
    // chamber_temps_C keep two decimals from the _C suffix.
    EXPECT_EQ(cli::readable_text(sample()),
              "name: band 2\n"
              "level_dBm: -10\n"
              "count: 3\n"
              "loss_dB: none\n"
              "on: true\n"
              "messages:\n"
              "  - if OUTP:STAT 1\n"
              "  - lo OUTP:STAT 1\n"
              "bands:\n"
              "  - name: 1\n"
              "    rf_min_GHz: 20\n"
              "  - name: 2\n"
              "    rf_min_GHz: 24.5\n"
              "chamber_temps_C:\n"
              "  - 25.00\n"
              "  - -10.50\n"
              "empty: []\n");
}

TEST(Rendering, JsonKeepsTypesAndGivesNullForNoValue) {
    // The text is parsed back with QJsonDocument, so it must be valid JSON holding one object.
    const auto document =
        QJsonDocument::fromJson(QByteArray::fromStdString(cli::json_text(sample())));
    ASSERT_TRUE(document.isObject());
    const QJsonObject o = document.object();
    EXPECT_EQ(o["name"].toString(), "band 2");
    EXPECT_EQ(o["level_dBm"].toDouble(), -10.0);
    EXPECT_EQ(o["count"].toInt(), 3);
    // The empty Node becomes JSON null, where the readable text says "none".
    EXPECT_TRUE(o["loss_dB"].isNull());
    EXPECT_TRUE(o["on"].toBool());
    EXPECT_EQ(o["messages"].toArray().size(), 2);
    // Records inside a list stay objects, their numbers still numbers.
    EXPECT_EQ(o["bands"].toArray()[1].toObject()["rf_min_GHz"].toDouble(), 24.5);
    EXPECT_TRUE(o["empty"].toArray().isEmpty());
}

// The readable text rounds a number as the window's field of its unit does, the unit read
// from the key's suffix; the JSON document keeps every number whole.
struct ReadableNumberCase {
    const char* name;
    // Key of a one-field record; its suffix chooses the rounding.
    const char* key;
    double value;
    // The text expected after "key: ".
    const char* text;
};

// Names the case in test output by its name field.
void PrintTo(const ReadableNumberCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadableNumber : public ::testing::TestWithParam<ReadableNumberCase> {};

TEST_P(ReadableNumber, RoundsAsTheWindowShowsTheUnit) {
    const ReadableNumberCase& c = GetParam();
    const cli::Node node = cli::Node::record().set(c.key, c.value);
    // The same rounding is checked through a rendered record and through readable_number called
    // with the key.
    EXPECT_EQ(cli::readable_text(node), std::string(c.key) + ": " + c.text + "\n");
    EXPECT_EQ(readable_number(c.value, c.key), c.text);
    // JSON holds no infinity, so only finite values are checked to come back exactly from the JSON
    // text.
    if (std::isfinite(c.value)) {
        const auto document =
            QJsonDocument::fromJson(QByteArray::fromStdString(cli::json_text(node)));
        EXPECT_EQ(document.object()[c.key].toDouble(), c.value);
    }
}

// A dBm level drops trailing zeros, so noise after -10 vanishes, while -28.013899999999996 keeps
// -28.0139. xmu_gain_dB 25.64496 rounds up to 25.645, and -0.00001 dB shows 0, not -0. Hertz round
// to whole hertz, .7 going up to 28000000001; GHz loses the float noise to 17.25; _C keeps two
// decimals, 29.996 becoming 30.00. Keys without a unit suffix print every digit, even dBm_offset
// with its unit in front, and minus infinity prints -inf.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadableNumber,
    ::testing::Values(
        ReadableNumberCase{"level_noise", "level_dBm", -10.000000000000002, "-10"},
        ReadableNumberCase{"level_four_decimals", "if_generator_dBm", -28.013899999999996,
                           "-28.0139"},
        ReadableNumberCase{"gain_rounds_up_and_trims", "xmu_gain_dB", 25.64496, "25.645"},
        ReadableNumberCase{"small_loss_no_minus_zero", "s21_dB", -0.00001, "0"},
        ReadableNumberCase{"frequency_to_one_hertz", "if_frequency_Hz", 4250000000.0000005,
                           "4250000000"},
        ReadableNumberCase{"frequency_half_hertz", "frequency_Hz", 28000000000.7, "28000000001"},
        ReadableNumberCase{"band_table_GHz", "lo_GHz", 17.250000000000004, "17.25"},
        ReadableNumberCase{"temperature_kept_decimals", "ambient_temp_C", 25.0, "25.00"},
        ReadableNumberCase{"temperature_rounded", "output_temp_C", 29.996, "30.00"},
        ReadableNumberCase{"unitless_whole", "suggested", 31.072913261059778, "31.072913261059778"},
        ReadableNumberCase{"unit_only_as_suffix", "dBm_offset", 0.30000000000000004,
                           "0.30000000000000004"},
        ReadableNumberCase{"not_finite", "level_dBm", -std::numeric_limits<double>::infinity(),
                           "-inf"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fields of a record named with a unit ("temperatures_C") are numbers of that unit unless
// they name their own; under a name without a unit a number stays whole.
TEST(Rendering, ARecordNamedWithAUnitGivesItToItsPlainFields) {
    // temperatures_C passes _C to ambient and input, which name no unit of their own, while
    // offset_dB keeps its dB rounding; levelling names no unit, so residual keeps every digit.
    const cli::Node node =
        cli::Node::record()
            .set("temperatures_C", cli::Node::record()
                                       .set("ambient", 25.0)
                                       .set("input", 26.996)
                                       .set("offset_dB", 0.30000000000000004))
            .set("levelling", cli::Node::record().set("residual", 0.30000000000000004));
    // 26.996 becomes 27.00 under the inherited _C, and 0.30000000000000004 becomes 0.3 under dB.
    EXPECT_EQ(cli::readable_text(node),
              "temperatures_C:\n  ambient: 25.00\n  input: 27.00\n  offset_dB: 0.3\n"
              "levelling:\n  residual: 0.30000000000000004\n");
}

TEST(Rendering, NumbersDoNotFollowTheLocale) {
    // The process's C locale may be one with a decimal comma (the test runs again under
    // de_DE.UTF-8): both renderings still write a point.
    const cli::Node node = cli::Node::record().set("level_dBm", -10.25);
    // The readable text writes a point even where the locale would write -10,25.
    EXPECT_EQ(cli::readable_text(node), "level_dBm: -10.25\n");
    // The JSON text is only searched for the number, which output with a decimal comma would not
    // contain.
    EXPECT_THAT(cli::json_text(node), HasSubstr("-10.25"));
}

}  // namespace
