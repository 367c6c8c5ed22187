/*
 * Declares the shared option set, the command rows and the argument scanners. Options is
 * constructed once through options(), and the command rows and option lists hold copies of its
 * members. A CommandEntry's own list decides which options the parser accepts for that command.
 * one_of() is the matcher parse_arguments() uses for fixed word choices.
 */
#pragma once

// The options and commands of xmu-ctl, their usage texts and the helpers that read an argument
// list against them: the table parse_arguments() works from.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <vector>

#include "cli/arguments.h"
#include "unit_text.h"

namespace cli::argument_table {

QCommandLineOption option(const char* name, const char* description, const char* value = nullptr,
                          const char* default_value = nullptr);

// Every option of the program; a command takes the general ones and those it lists.
struct Options {
    // help and version carry the short names "h" and "v". With single-dash words read as long
    // options, "-h" matches through the name "h".
    QCommandLineOption help{{"h", "help"}, "Displays help on commandline options."};
    QCommandLineOption version{{"v", "version"}, "Displays version information."};
    QCommandLineOption if_address = option(
        "if",
        "Address of the IF generator: HOST, HOST:PORT or [IPv6]:PORT (port 5025 when not given). "
        "Without it, the address the window remembers.",
        "host[:port]");
    QCommandLineOption lo_address =
        option("lo", "Address of the LO generator, as for --if.", "host[:port]");
    QCommandLineOption xmu_address =
        option("xmu", "Address of the XMU converter, as for --if.", "host[:port]");
    QCommandLineOption sensor_address =
        option("sensor",
               "Address of the power sensor on the converter's output, as for --if. Without it, "
               "no sensor is used.",
               "host[:port]");
    QCommandLineOption setup =
        option("setup",
               "A set-up file saved by the window: its addresses and cable files are used where "
               "--if, --lo, --xmu and the cable options are not given.",
               "file.yaml");
    QCommandLineOption json =
        option("json", "Prints one JSON document on standard output instead of text.");
    // The default "5000" only shows in the help. parse_arguments reads the value only when the
    // option is given, and otherwise leaves the Invocation's own default.
    QCommandLineOption timeout_ms =
        option("timeout-ms",
               "How long each instrument's answer is waited for (and a connection, and a name's "
               "resolution), in milliseconds from 50 to 600000.",
               "milliseconds", "5000");
    QCommandLineOption accept_no_factory_data =
        option("accept-no-factory-data",
               "apply, sweep: plan without the converter's gain correction when its factory data "
               "cannot be read (else that is a failure); the output is then not calibrated.");
    QCommandLineOption trace =
        option("trace",
               "Prints every exchange with the instruments on standard error, as the link logs "
               "write it.");

    QCommandLineOption if_cable =
        option("if-cable", "Touchstone file of the IF input cable.", "file.s2p");
    QCommandLineOption lo_cable =
        option("lo-cable", "Touchstone file of the LO input cable.", "file.s2p");
    QCommandLineOption out_cable =
        option("out-cable", "Touchstone file of the output cable.", "file.s2p");
    QCommandLineOption output_correction =
        option("output-correction",
               "An output correction measured with a power sensor (CSV from \"correction fill\"): "
               "the IF level moves by its value at each output frequency.",
               "file.csv");

    QCommandLineOption frequency =
        option("frequency", "Frequency, as typed in the window: \"28 GHz\", \"28e9\", \"27.5GHz\".",
               "frequency");
    QCommandLineOption level =
        option("level",
               "Level, as typed in the window (\"-10 dBm\", \"-10\"), or in dBW or watts "
               "(\"-40 dBW\", \"10 mW\").",
               "level");
    // The parser returns the default "Auto" when --band is absent, so output requests pick the
    // band by frequency unless told otherwise.
    QCommandLineOption band =
        option("band",
               "apply, plan, sweep: the band (\"3\", \"Band 3\" or \"BAND3\"), or Auto to pick "
               "it by the frequency.",
               "Auto|name", "Auto");
    // The default "Low" means the gain lookup in parse_arguments runs even without --gain, so
    // every command that lists --gain gets a checked gain state.
    QCommandLineOption gain = option("gain", "The converter's gain state.", "High|Low", "Low");
    // No default value: the fallback depends on the command (Off for if, Auto elsewhere), so
    // parse_arguments chooses it when the option is not set.
    QCommandLineOption iq_swap =
        option("iq-swap",
               "IQ swap of the IF generator; Auto (apply, plan) follows the band. Default: Auto "
               "for apply and plan, Off for if.",
               "Auto|On|Off");
    QCommandLineOption mod = option("mod", "IF modulation on.");
    QCommandLineOption rf_off =
        option("rf-off", "Switches RF off instead (apply, plan: IF, then LO; if, lo: that one).");
    QCommandLineOption measure = option(
        "measure", "sweep: reads the power sensor (--sensor) at each point after its dwell.");
    QCommandLineOption level_with_sensor =
        option("level-with-sensor",
               "apply, sweep: levels the output with the power sensor (--sensor): sent 2 dB low, "
               "read, and the IF level corrected until the sensor reads the level within "
               "--tolerance.");
    // The defaults "0.05dB" here and "8" for --max-steps are read whenever a command levels, given
    // or not. isSet() stays false for them, so only an explicit --tolerance or --max-steps without
    // levelling is refused.
    QCommandLineOption tolerance = option(
        "tolerance", "--level-with-sensor, correction fill: how close the reading must come.", "dB",
        "0.05dB");
    QCommandLineOption max_steps =
        option("max-steps",
               "--level-with-sensor, correction fill: the most steps before a point gives up.",
               "count", "8");
    QCommandLineOption factory_cal =
        option("factory-cal", "plan: the converter's factory calibration data, as a file.", "file");

    QCommandLineOption start = option("start", "sweep: the first frequency.", "frequency");
    QCommandLineOption stop = option("stop", "sweep: the last frequency.", "frequency");
    QCommandLineOption step =
        option("step", "sweep: the step from --start towards --stop.", "frequency");
    QCommandLineOption points = option(
        "points", "sweep: the number of points from --start to --stop, both included.", "count");
    QCommandLineOption list = option(
        "list",
        "sweep: the points from a CSV file, one \"frequency,level\" per line (\"28 GHz,-10 dBm\"), "
        "instead of --start, --stop and --level.",
        "file.csv");
    // The value is read for every sweep, given or not, and must be 0 to 3600000; "0" means read
    // back at once.
    QCommandLineOption dwell_ms =
        option("dwell-ms", "sweep: the wait after each point's settings, before its read-back.",
               "milliseconds", "0");
    QCommandLineOption rf_off_at_end = option(
        "rf-off-at-end", "sweep: RF off at the end (else it stays as the last point left it).");
    QCommandLineOption output = option(
        "output", "sweep: writes the rows to this file instead of standard output.", "file.csv");
    QCommandLineOption stop_on_error =
        option("stop-on-error", "run: ends the session at the first line that fails.");
};

const Options& options();

// One row per command. The rows are static, and their order is the order of the help text.
struct CommandEntry {
    Command command;
    const char* name;
    // Also quoted in the "missing ..." error when the positional words are absent.
    const char* arguments;  // as the usage shows them
    const char* summary;
    // Checked against the positional words left once the command word is dropped.
    int positionals;  // how many arguments after the command; -1: one or more
    // The options the command takes besides the general ones. Any other known option on its line
    // is refused with "<command> takes no --<name>".
    QList<QCommandLineOption> own;
};

const std::vector<CommandEntry>& commands();
const CommandEntry* find_command(const QString& name);
QList<QCommandLineOption> general_options();
QList<QCommandLineOption> all_options();
QString general_usage(const QString& program);
QString command_usage(const QString& program, const CommandEntry& entry);
std::optional<double> read_quantity(const QString& text, Unit unit);
QString not_a_quantity(const QString& text, Unit unit);
QString value_description(const QCommandLineOption& option);
bool looks_like_option(const QString& word);
QString option_name(const QString& word);
const QCommandLineOption* find_option(const QString& name,
                                      const QList<QCommandLineOption>& options);
const QCommandLineOption* named_option(const QString& argument,
                                       const QList<QCommandLineOption>& options);
std::optional<QString> missing_value(const QStringList& arguments,
                                     const QList<QCommandLineOption>& options);
std::optional<QString> foreign_option(const QStringList& arguments,
                                      const QList<QCommandLineOption>& accepted,
                                      const QList<QCommandLineOption>& known, const char* command);
QString quoting_hint(const QStringList& arguments, const QString& stray,
                     const QList<QCommandLineOption>& options);

// Compares case-insensitively and writes the table's spelling, not the user's, into target: "on"
// stores "On", so later tests such as iq_swap == "On" can be exact. On no match, target is left
// unchanged and false is returned. T must accept assignment from const char*.
template <class T>
bool one_of(const QString& text, std::initializer_list<const char*> names, T& target) {
    for (const char* name : names)
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            target = name;
            return true;
        }
    return false;
}

}  // namespace cli::argument_table
