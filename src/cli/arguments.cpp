#include "cli/arguments.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <algorithm>
#include <tuple>
#include <variant>

#include "gain_states.h"
#include "names.h"
#include "number_text.h"
#include "unit_text.h"
#include "version.h"

namespace cli {

namespace {

QCommandLineOption option(const char* name, const char* description, const char* value = nullptr,
                          const char* default_value = nullptr) {
    QCommandLineOption o(QString::fromLatin1(name), QString::fromUtf8(description));
    if (value) o.setValueName(QString::fromLatin1(value));
    if (default_value) o.setDefaultValue(QString::fromLatin1(default_value));
    return o;
}

// Every option of the program; a command takes the general ones and those it lists.
struct Options {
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
    QCommandLineOption band =
        option("band",
               "apply, plan, sweep: the band (\"3\", \"Band 3\" or \"BAND3\"), or Auto to pick "
               "it by the frequency.",
               "Auto|name", "Auto");
    QCommandLineOption gain = option("gain", "The converter's gain state.", "High|Low", "Low");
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

const Options& options() {
    static const Options o;
    return o;
}

struct CommandEntry {
    Command command;
    const char* name;
    const char* arguments;  // as the usage shows them
    const char* summary;
    int positionals;  // how many arguments after the command; -1: one or more
    QList<QCommandLineOption> own;
};

const std::vector<CommandEntry>& commands() {
    const Options& o = options();
    const QList<QCommandLineOption> cables{o.if_cable, o.lo_cable, o.out_cable,
                                           o.output_correction};
    const QList<QCommandLineOption> request{o.frequency, o.level, o.band,  o.gain,
                                            o.iq_swap,   o.mod,   o.rf_off};
    static const std::vector<CommandEntry> list{
        {Command::STATUS, "status", "",
         "What the window shows of the bench: identities, IF, LO, band and gain state, output, "
         "converter gain, temperatures and the level chain.",
         0, cables},
        {Command::APPLY, "apply", "--frequency F --level L",
         "\"Output Control\" Apply: the same checks and settings as the window, then the status.",
         0,
         request + cables +
             QList<QCommandLineOption>{o.accept_no_factory_data, o.level_with_sensor, o.tolerance,
                                       o.max_steps}},
        {Command::IF, "if", "--frequency F --level L",
         "\"IF, LO Control\": sets the IF generator, then the status.", 0,
         QList<QCommandLineOption>{o.frequency, o.level, o.mod, o.iq_swap, o.rf_off} + cables},
        {Command::LO, "lo", "--frequency F --level L",
         "\"IF, LO Control\": sets the LO generator, then the status.", 0,
         QList<QCommandLineOption>{o.frequency, o.level, o.rf_off} + cables},
        {Command::BAND, "band", "NAME [--gain High|Low]",
         "\"IF, LO Control\": sets the converter's band (\"3\", \"Band 3\" or \"BAND3\") and "
         "gain state, then the status.",
         1, QList<QCommandLineOption>{o.gain} + cables},
        {Command::PRESET, "preset", "if|lo|xmu", "Presets one instrument, then the status.", 1,
         cables},
        {Command::CARRIER_LEAKAGE, "carrier-leakage", "",
         "Adjusts the IF generator's carrier leakage at its frequency, then the status.", 0,
         cables},
        {Command::DOWNLOAD_CAL,
         "download-cal",
         "DIR",
         "Saves the converter's factory data as the window's Download does, in the folder "
         "DIR/<model>_<serial>_factory_cal_data.",
         1,
         {}},
        {Command::PLAN, "plan", "--frequency F --level L --factory-cal FILE",
         "Offline: the messages each instrument would receive from apply, in order, and the "
         "verdict. --serial-no and --ambient-temp-c describe the converter.",
         0, request + cables + QList<QCommandLineOption>{o.factory_cal}},
        {Command::CAL,
         "cal",
         "FILE",
         "Offline: summarises factory calibration data (--serial-no picks the generation).",
         1,
         {}},
        {Command::S21,
         "s21",
         "FILE.s2p FREQ...",
         "Offline: a cable's S21 in dB at each frequency.",
         -1,
         {}},
        {Command::SWEEP, "sweep", "--start F --stop F --step F|--points N --level L",
         "Steps the calibrated output over a list of frequencies on one connection, each point "
         "as apply sets it, read back after the dwell; one CSV row (with --json, one JSON line) "
         "per point as it goes.",
         0,
         QList<QCommandLineOption>{o.start, o.stop, o.step, o.points, o.level, o.list, o.band,
                                   o.gain, o.iq_swap, o.mod, o.dwell_ms, o.rf_off_at_end, o.output,
                                   o.accept_no_factory_data, o.measure, o.level_with_sensor,
                                   o.tolerance, o.max_steps} +
             cables},
        {Command::CORRECTION, "correction",
         "fill --start F --stop F --step F|--points N --level L --output FILE",
         "Measures an output correction with the power sensor (--sensor): each point levelled, "
         "its IF level's move from the open-loop plan saved as CSV with where it was made; RF "
         "off at the end.",
         1,
         QList<QCommandLineOption>{o.start, o.stop, o.step, o.points, o.level, o.band, o.gain,
                                   o.iq_swap, o.mod, o.output, o.tolerance, o.max_steps,
                                   o.accept_no_factory_data} +
             cables},
        {Command::RUN, "run", "FILE|-",
         "A session: runs each line of FILE (\"-\": standard input) as a command, without the "
         "addresses, over one connection to each instrument, and prints one JSON document per "
         "line.",
         1, QList<QCommandLineOption>{o.stop_on_error} + cables},
    };
    return list;
}

const CommandEntry* find_command(const QString& name) {
    for (const auto& entry : commands())
        if (name == QLatin1String(entry.name)) return &entry;
    return nullptr;
}

QList<QCommandLineOption> general_options() {
    const Options& o = options();
    return QList<QCommandLineOption>{o.if_address, o.lo_address, o.xmu_address, o.sensor_address,
                                     o.setup,      o.json,       o.trace,       o.timeout_ms} +
           debug_options();
}

const char* kDescription =
    "Drives the XMU bench from a shell or a test script, with the rules of the XMU Control "
    "window.\n";

const char* kExitStatus =
    "Exit status: 0 done, 1 another failure (a file, an unreadable answer), 2 usage, 3 refused by "
    "a check, 4 instrument failure.\n";

QString general_usage(const QString& program) {
    QString text = QStringLiteral("Usage: %1 <command> [arguments] [options]\n").arg(program) +
                   QString::fromLatin1(kDescription) + QStringLiteral("\nCommands:\n");
    for (const auto& entry : commands()) {
        const QString head = QString::fromLatin1(entry.name) + QLatin1Char(' ') +
                             QString::fromLatin1(entry.arguments);
        text += QStringLiteral("  ") + head.trimmed() + QStringLiteral("\n      ") +
                QString::fromUtf8(entry.summary) + QLatin1Char('\n');
    }
    text += QStringLiteral("\nOptions:\n") + option_lines(general_options());
    // Every command option once, in the order the commands first use them.
    QList<QCommandLineOption> command_options;
    for (const auto& entry : commands())
        for (const auto& o : entry.own)
            if (std::none_of(
                    command_options.begin(), command_options.end(),
                    [&](const QCommandLineOption& known) { return known.names() == o.names(); }))
                command_options << o;
    QString lines = option_lines(command_options);
    // option_lines() begins with --help and --version, listed above already.
    lines = lines.section(QLatin1Char('\n'), 2);
    text += QStringLiteral("\nCommand options:\n") + lines;
    text +=
        QStringLiteral("\n\"%1 <command> --help\" shows one command's options.\n").arg(program) +
        QString::fromLatin1(kExitStatus);
    return text;
}

QString command_usage(const QString& program, const CommandEntry& entry) {
    QString text =
        QStringLiteral("Usage: %1 %2 %3 [options]\n")
            .arg(program, QString::fromLatin1(entry.name), QString::fromLatin1(entry.arguments)) +
        QString::fromUtf8(entry.summary) + QStringLiteral("\n\nOptions:\n") +
        option_lines(entry.own + general_options()) + QString::fromLatin1(kExitStatus);
    return text;
}

// A frequency as the window's fields take it, or a level also in dBW or watts.
std::optional<double> read_quantity(const QString& text, Unit unit) {
    return unit == Unit::dBm ? parse_level_dBm(text.toStdString())
                             : parse_quantity(text.toStdString(), unit);
}

// "'-10dB' is not a level: give it in dBm ("-10 dBm", "-10"), dBW ("-40 dBW") or watts (...)"
QString not_a_quantity(const QString& text, Unit unit) {
    const bool level = unit == Unit::dBm;
    return QStringLiteral("'%1' is not a %2: give it in %3")
        .arg(text, level ? QStringLiteral("level") : QStringLiteral("frequency"),
             QString::fromStdString(level ? accepted_level_units() : accepted_units(unit)));
}

template <class T>
bool one_of(const QString& text, std::initializer_list<const char*> names, T& target) {
    for (const char* name : names)
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            target = name;
            return true;
        }
    return false;
}

// What an option's value is, for the message when it is missing.
QString value_description(const QCommandLineOption& option) {
    static const std::vector<std::pair<const char*, const char*>> known{
        {"if", "HOST, HOST:PORT or [IPv6]:PORT"},
        {"lo", "HOST, HOST:PORT or [IPv6]:PORT"},
        {"xmu", "HOST, HOST:PORT or [IPv6]:PORT"},
        {"sensor", "HOST, HOST:PORT or [IPv6]:PORT"},
        {"tolerance", "a level difference such as \"0.05 dB\""},
        {"max-steps", "a whole number"},
        {"frequency", "a frequency such as \"28 GHz\""},
        {"level", "a level such as \"-10 dBm\""},
        {"band", "Auto or a band name"},
        {"gain", "High or Low"},
        {"iq-swap", "Auto, On or Off"},
        {"setup", "a set-up file"},
        {"if-cable", "a Touchstone file"},
        {"lo-cable", "a Touchstone file"},
        {"out-cable", "a Touchstone file"},
        {"output-correction", "a CSV file"},
        {"factory-cal", "a file"},
        {"factory-cal-file", "a file"},
        {"start", "a frequency such as \"28 GHz\""},
        {"stop", "a frequency such as \"28 GHz\""},
        {"step", "a frequency such as \"100 MHz\""},
        {"points", "a whole number"},
        {"list", "a CSV file"},
        {"dwell-ms", "a whole number of milliseconds"},
        {"output", "a file"},
        {"serial-no", "an integer"},
    };
    const QString name = option.names().first();
    for (const auto& [key, text] : known)
        if (name == QLatin1String(key)) return QString::fromUtf8(text);
    return option.valueName();
}

// Whether a word is an option name rather than a value: it begins with a dash and is not a
// negative number ("-10", "-.5 dBm") nor a lone dash.
bool looks_like_option(const QString& word) {
    if (word.size() < 2 || word[0] != QLatin1Char('-')) return false;
    const QChar next = word[1];
    return !(next.isDigit() || next == QLatin1Char('.'));
}

// The name an option word gives ("--band=3" and "-band" name "band").
QString option_name(const QString& word) {
    QString name = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
    return name.section(QLatin1Char('='), 0, 0);
}

const QCommandLineOption* find_option(const QString& name,
                                      const QList<QCommandLineOption>& options) {
    for (const auto& option : options)
        if (option.names().contains(name)) return &option;
    return nullptr;
}

// The option of `options` that an argument names without its value ("--if", "-if"; not
// "--if=...", which carries its value).
const QCommandLineOption* named_option(const QString& argument,
                                       const QList<QCommandLineOption>& options) {
    if (!looks_like_option(argument) || argument.contains(QLatin1Char('='))) return nullptr;
    return find_option(option_name(argument), options);
}

// The option that takes a value but is given none: last on the line, or followed by another
// option. (The parser would take the next word, option or not, as the value, and report what
// follows instead.)
std::optional<QString> missing_value(const QStringList& arguments,
                                     const QList<QCommandLineOption>& options) {
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--")) break;
        const QCommandLineOption* option = named_option(arguments[i], options);
        if (!option || option->valueName().isEmpty()) continue;
        if (i + 1 < arguments.size() && !looks_like_option(arguments[i + 1])) {
            ++i;  // its value
            continue;
        }
        return QStringLiteral("option --%1 needs a value (%2)")
            .arg(option->names().first(), value_description(*option));
    }
    return std::nullopt;
}

// The first option word that the command does not take, named: "unknown option --bogus", or
// "status takes no --frequency" for another command's option. A value's words are skipped, a
// negative number among them too.
std::optional<QString> foreign_option(const QStringList& arguments,
                                      const QList<QCommandLineOption>& accepted,
                                      const QList<QCommandLineOption>& known, const char* command) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--")) break;
        if (!looks_like_option(word)) continue;
        const QString name = option_name(word);
        if (const QCommandLineOption* option = find_option(name, accepted)) {
            if (!option->valueName().isEmpty() && !word.contains(QLatin1Char('='))) ++i;
            continue;
        }
        if (find_option(name, known))
            return QStringLiteral("%1 takes no --%2").arg(QLatin1String(command), name);
        return QStringLiteral("unknown option --%1").arg(name);
    }
    return std::nullopt;
}

// For words that follow an option's value: the hint that a value with blanks needs quotes
// (--frequency 28 GHz), or nothing.
QString quoting_hint(const QStringList& arguments, const QString& stray,
                     const QList<QCommandLineOption>& options) {
    const int at = arguments.indexOf(stray);
    QString value;
    const QCommandLineOption* option = nullptr;
    if (at >= 2 && !arguments[at - 2].contains(QLatin1Char('=')) &&
        looks_like_option(arguments[at - 2])) {
        option = find_option(option_name(arguments[at - 2]), options);
        value = arguments[at - 1];
    } else if (at >= 1 && looks_like_option(arguments[at - 1]) &&
               arguments[at - 1].contains(QLatin1Char('='))) {
        option = find_option(option_name(arguments[at - 1]), options);
        value = arguments[at - 1].section(QLatin1Char('='), 1);
    }
    if (!option || option->valueName().isEmpty()) return {};
    return QStringLiteral(" (a value with blanks needs quotes: --%1 \"%2 %3\")")
        .arg(option->names().first(), value, stray);
}

// Every option that any command takes, the general ones first.
QList<QCommandLineOption> all_options() {
    QList<QCommandLineOption> all = general_options();
    for (const auto& entry : commands())
        for (const auto& o : entry.own)
            if (std::none_of(all.begin(), all.end(), [&](const QCommandLineOption& known) {
                    return known.names() == o.names();
                }))
                all << o;
    return all;
}

}  // namespace

const char* to_text(Command command) {
    for (const auto& entry : commands())
        if (entry.command == command) return entry.name;
    return "";
}

bool uses_instruments(Command command) {
    return command != Command::PLAN && command != Command::CAL && command != Command::S21 &&
           command != Command::RUN;
}

bool names_the_bench(const Invocation& in) {
    return in.if_address || in.lo_address || in.xmu_address || in.sensor_address || in.setup_path ||
           in.debug.debug;
}

ParseOutcome parse_arguments(const QStringList& arguments) {
    const Options& o = options();
    const QString program =
        arguments.isEmpty() ? QStringLiteral("xmu-ctl") : QFileInfo(arguments.first()).fileName();
    ParseOutcome outcome;
    // The error first, then where the usage is: "xmu-ctl apply --help", or "xmu-ctl --help"
    // before a command is known.
    const CommandEntry* entry = nullptr;
    auto usage_error = [&](const QString& error) {
        const QString help =
            entry ? QStringLiteral("%1 %2 --help").arg(program, QString::fromLatin1(entry->name))
                  : QStringLiteral("%1 --help").arg(program);
        outcome.message = (program + QStringLiteral(": error: ") + error +
                           QStringLiteral("\nTry \"%1\".\n").arg(help))
                              .toStdString();
        outcome.exit_status = 2;
        outcome.error = error.toStdString();
        return outcome;
    };
    auto print = [&](const QString& text) {
        outcome.message = text.toStdString();
        outcome.exit_status = 0;
        return outcome;
    };

    // First the command: the first argument that is not an option or an option's value.
    QCommandLineParser first;
    first.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    first.addOptions(QList<QCommandLineOption>{o.help, o.version} + general_options());
    first.parse(arguments);
    if (first.isSet(o.version)) return print(QStringLiteral("xmu-ctl %1\n").arg(VERSION));
    const QStringList words = first.positionalArguments();
    entry = words.isEmpty() ? nullptr : find_command(words.first());
    if (first.isSet(o.help))
        return print(entry ? command_usage(program, *entry) : general_usage(program));
    if (const auto error = missing_value(arguments, all_options())) return usage_error(*error);
    if (!entry) {
        // "xmu-ctl --if apply ...": the option took the command for its value.
        for (const auto& option : general_options())
            if (!option.valueName().isEmpty() && find_command(first.value(option)))
                return usage_error(QStringLiteral("option --%1 needs a value (%2)")
                                       .arg(option.names().first(), value_description(option)));
        if (words.isEmpty()) return usage_error(QStringLiteral("no command"));
        return usage_error(QStringLiteral("unknown command '%1'").arg(words.first()));
    }

    const QList<QCommandLineOption> accepted =
        QList<QCommandLineOption>{o.help, o.version} + general_options() + entry->own;
    if (const auto error = foreign_option(arguments, accepted, all_options(), entry->name))
        return usage_error(*error);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(accepted);
    if (!parser.parse(arguments)) return usage_error(parser.errorText());
    QStringList rest = parser.positionalArguments();
    rest.removeFirst();
    const bool count_ok =
        entry->positionals < 0 ? !rest.isEmpty() : rest.size() == entry->positionals;
    if (!count_ok)
        return usage_error(rest.isEmpty() && entry->positionals != 0
                               ? QStringLiteral("missing %1").arg(entry->arguments)
                               : QStringLiteral("unexpected arguments: ") +
                                     rest.join(QLatin1Char(' ')) +
                                     quoting_hint(arguments, rest.first(), accepted));

    Invocation in;
    in.command = entry->command;
    in.json = parser.isSet(o.json);
    in.trace = parser.isSet(o.trace);
    // Only the commands that plan an output take it.
    in.accept_no_factory_data =
        parser.optionNames().contains(QStringLiteral("accept-no-factory-data"));
    if (parser.isSet(o.timeout_ms)) {
        const auto timeout = parse_integer(parser.value(o.timeout_ms).toStdString());
        if (!timeout || *timeout < 50 || *timeout > 600000)
            return usage_error(
                QStringLiteral("argument --timeout-ms: '%1' is not a whole number of "
                               "milliseconds from 50 to 600000")
                    .arg(parser.value(o.timeout_ms)));
        in.timeout_ms = static_cast<int>(*timeout);
    }
    if (const auto error = read_debug_options(parser, in.debug)) return usage_error(*error);
    if (parser.isSet(o.setup)) in.setup_path = parser.value(o.setup).toStdString();
    auto invalid = [&](const QCommandLineOption& option, const QString& why) {
        return usage_error(QStringLiteral("argument --%1: %2").arg(option.names().first(), why));
    };

    struct AddressOption {
        const QCommandLineOption* option;
        std::optional<InstrumentAddress>* target;
    };
    for (const AddressOption a : {AddressOption{&o.if_address, &in.if_address},
                                  AddressOption{&o.lo_address, &in.lo_address},
                                  AddressOption{&o.xmu_address, &in.xmu_address},
                                  AddressOption{&o.sensor_address, &in.sensor_address}}) {
        if (!parser.isSet(*a.option)) continue;
        const auto parsed = parse_instrument_address(parser.value(*a.option).toStdString());
        if (const auto* why = std::get_if<std::string>(&parsed))
            return invalid(*a.option, QString::fromStdString(*why));
        *a.target = std::get<InstrumentAddress>(parsed);
    }

    auto has = [&](const QCommandLineOption& option) {
        return std::any_of(
            entry->own.begin(), entry->own.end(),
            [&](const QCommandLineOption& own) { return own.names() == option.names(); });
    };
    auto text_of = [&](const QCommandLineOption& option) -> std::optional<std::string> {
        if (!has(option) || !parser.isSet(option)) return std::nullopt;
        return parser.value(option).toStdString();
    };
    in.if_cable = text_of(o.if_cable);
    in.lo_cable = text_of(o.lo_cable);
    in.out_cable = text_of(o.out_cable);
    in.output_correction = text_of(o.output_correction);
    in.rf_off = has(o.rf_off) && parser.isSet(o.rf_off);

    // Frequency and level: needed unless RF goes off.
    std::optional<double> frequency_Hz;
    std::optional<double> level_dBm;
    if (has(o.frequency)) {
        for (const auto& [option, unit, target] :
             {std::tuple{&o.frequency, Unit::Hz, &frequency_Hz},
              std::tuple{&o.level, Unit::dBm, &level_dBm}}) {
            if (!parser.isSet(*option)) {
                if (!in.rf_off)
                    return usage_error(
                        QStringLiteral("the command needs --%1").arg(option->names().first()));
                continue;
            }
            *target = read_quantity(parser.value(*option), unit);
            if (!*target) return invalid(*option, not_a_quantity(parser.value(*option), unit));
        }
    }
    std::string gain = "Low";
    if (has(o.gain)) {
        const QString value = parser.value(o.gain);
        const GainState* state = find_gain_state(value.toStdString());
        if (!state) return invalid(o.gain, QStringLiteral("'%1' is not High or Low").arg(value));
        gain = state->name;
    }
    std::string iq_swap = entry->command == Command::IF ? "Off" : kAutoBand;
    if (has(o.iq_swap) && parser.isSet(o.iq_swap)) {
        const QString value = parser.value(o.iq_swap);
        const bool ok = entry->command == Command::IF
                            ? one_of(value, {"On", "Off"}, iq_swap)
                            : one_of(value, {"Auto", "On", "Off"}, iq_swap);
        if (!ok)
            return invalid(o.iq_swap, QStringLiteral("'%1' is not %2")
                                          .arg(value, entry->command == Command::IF
                                                          ? QStringLiteral("On or Off")
                                                          : QStringLiteral("Auto, On or Off")));
    }
    const bool mod = has(o.mod) && parser.isSet(o.mod);
    // What an output request takes from the options besides its frequency and level.
    const auto output_options = [&](OutputRequest& request) {
        request.band = parser.value(o.band).toStdString();
        if (request.band.empty() || same_name(request.band, kAutoBand)) request.band = kAutoBand;
        request.gain_state = gain;
        request.iq_swap = iq_swap;
        request.mod = mod;
    };

    // --tolerance and --max-steps, for the commands that level with the sensor.
    const auto levelling_options = [&](bool levelling) -> std::optional<ParseOutcome> {
        if (!levelling) {
            if (has(o.tolerance) && (parser.isSet(o.tolerance) || parser.isSet(o.max_steps)))
                return usage_error(
                    QStringLiteral("--tolerance and --max-steps need --level-with-sensor"));
            return std::nullopt;
        }
        const auto tolerance = parse_quantity(parser.value(o.tolerance).toStdString(), Unit::dB);
        if (!tolerance)
            return invalid(o.tolerance,
                           QStringLiteral("'%1' is not a level difference such as \"0.05 dB\"")
                               .arg(parser.value(o.tolerance)));
        const auto steps = parse_integer(parser.value(o.max_steps).toStdString());
        if (!steps)
            return invalid(
                o.max_steps,
                QStringLiteral("'%1' is not a whole number").arg(parser.value(o.max_steps)));
        in.levelling.tolerance_dB = *tolerance;
        in.levelling.max_steps = static_cast<int>(std::clamp<long long>(*steps, -1, 1000));
        if (const auto why = check_levelling_settings(in.levelling))
            return usage_error(QString::fromStdString(*why));
        return std::nullopt;
    };

    switch (in.command) {
        case Command::APPLY:
        case Command::PLAN:
            in.output.frequency_Hz = frequency_Hz.value_or(0.0);
            in.output_frequency_text = parser.value(o.frequency).toStdString();
            in.output.power_dBm = level_dBm.value_or(0.0);
            output_options(in.output);
            if (in.command == Command::APPLY && parser.isSet(o.level_with_sensor)) {
                if (in.rf_off)
                    return usage_error(QStringLiteral("--level-with-sensor takes no --rf-off"));
                in.level_with_sensor = true;
            }
            if (const auto error = levelling_options(in.level_with_sensor)) return *error;
            if (in.command == Command::PLAN) {
                if (!parser.isSet(o.factory_cal))
                    return usage_error(QStringLiteral("the command needs --factory-cal"));
                in.path = parser.value(o.factory_cal).toStdString();
            }
            break;
        case Command::IF:
            in.if_request = IfRequest{frequency_Hz.value_or(0.0), level_dBm.value_or(0.0), mod,
                                      iq_swap == "On"};
            break;
        case Command::LO:
            in.lo_request = LoRequest{frequency_Hz.value_or(0.0), level_dBm.value_or(0.0)};
            break;
        case Command::BAND:
            in.output.band = rest.first().toStdString();
            in.output.gain_state = gain;
            break;
        case Command::PRESET: {
            const QString target = rest.first().toLower();
            if (target == QLatin1String("if"))
                in.preset_target = PresetTarget::IF;
            else if (target == QLatin1String("lo"))
                in.preset_target = PresetTarget::LO;
            else if (target == QLatin1String("xmu"))
                in.preset_target = PresetTarget::XMU;
            else
                return usage_error(QStringLiteral("'%1' is not if, lo or xmu").arg(rest.first()));
            break;
        }
        case Command::DOWNLOAD_CAL:
        case Command::CAL:
            in.path = rest.first().toStdString();
            break;
        case Command::S21:
            in.path = rest.takeFirst().toStdString();
            if (rest.isEmpty()) return usage_error(QStringLiteral("missing FREQ..."));
            for (const QString& text : rest) {
                const auto value = parse_quantity(text.toStdString(), Unit::Hz);
                if (!value) return usage_error(not_a_quantity(text, Unit::Hz));
                in.frequencies_Hz.push_back(*value);
            }
            break;
        case Command::CORRECTION:
            if (rest.first() != QLatin1String("fill"))
                return usage_error(QStringLiteral("'%1' is not fill").arg(rest.first()));
            if (!parser.isSet(o.output))
                return usage_error(QStringLiteral("correction fill needs --output FILE"));
            if (const auto error = levelling_options(true)) return *error;
            [[fallthrough]];
        case Command::SWEEP: {
            if (in.command == Command::SWEEP) {
                in.sweep.measure = parser.isSet(o.measure);
                in.level_with_sensor = parser.isSet(o.level_with_sensor);
                if (const auto error = levelling_options(in.level_with_sensor)) return *error;
                if (in.level_with_sensor) in.sweep.level = in.levelling;
            }
            output_options(in.sweep.common);
            if (in.command == Command::SWEEP) {
                in.sweep.rf_off_at_end = parser.isSet(o.rf_off_at_end);
                const auto dwell = parse_integer(parser.value(o.dwell_ms).toStdString());
                if (!dwell || *dwell < 0 || *dwell > 3600000)
                    return invalid(o.dwell_ms, QStringLiteral("'%1' is not a whole number of "
                                                              "milliseconds from 0 to 3600000")
                                                   .arg(parser.value(o.dwell_ms)));
                in.sweep.dwell = std::chrono::milliseconds(*dwell);
            }
            if (parser.isSet(o.output)) in.output_path = parser.value(o.output).toStdString();
            if (has(o.list) && parser.isSet(o.list)) {
                for (const auto* range : {&o.start, &o.stop, &o.step, &o.points, &o.level})
                    if (parser.isSet(*range))
                        return usage_error(QStringLiteral("--list takes no --%1: the file gives "
                                                          "the frequencies and levels")
                                               .arg(range->names().first()));
                in.path = parser.value(o.list).toStdString();
                break;
            }
            std::optional<double> values[3];
            const std::pair<const QCommandLineOption*, Unit> needed[] = {
                {&o.start, Unit::Hz}, {&o.stop, Unit::Hz}, {&o.level, Unit::dBm}};
            for (std::size_t i = 0; i < 3; ++i) {
                const auto& [option, unit] = needed[i];
                if (!parser.isSet(*option))
                    return usage_error(QStringLiteral("the command needs --%1 (or --list)")
                                           .arg(option->names().first()));
                values[i] = read_quantity(parser.value(*option), unit);
                if (!values[i])
                    return invalid(*option, not_a_quantity(parser.value(*option), unit));
            }
            if (parser.isSet(o.step) == parser.isSet(o.points))
                return usage_error(QStringLiteral("the command needs either --step or --points"));
            try {
                if (parser.isSet(o.step)) {
                    const auto step = read_quantity(parser.value(o.step), Unit::Hz);
                    if (!step)
                        return invalid(o.step, not_a_quantity(parser.value(o.step), Unit::Hz));
                    in.sweep.points =
                        sweep_points_by_step(*values[0], *values[1], *step, *values[2]);
                } else {
                    const auto count = parse_integer(parser.value(o.points).toStdString());
                    if (!count)
                        return invalid(o.points, QStringLiteral("'%1' is not a whole number")
                                                     .arg(parser.value(o.points)));
                    in.sweep.points =
                        sweep_points_by_count(*values[0], *values[1], *count, *values[2]);
                }
            } catch (const SweepListError& e) {
                return usage_error(QString::fromStdString(e.what()));
            }
            break;
        }
        case Command::RUN:
            in.path = rest.first().toStdString();
            in.stop_on_error = parser.isSet(o.stop_on_error);
            break;
        case Command::STATUS:
        case Command::CARRIER_LEAKAGE:
            break;
    }
    outcome.invocation = in;
    return outcome;
}

}  // namespace cli
