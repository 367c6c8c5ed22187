/*
 * Holds the tool's command table and the helpers that check a raw argument list against it before
 * QCommandLineParser sees it. options() and commands() build their data once, as function-local
 * statics, so the pointers that find_command() and find_option() hand out stay valid. The usage
 * texts are assembled from the same table, so help shows each command's arguments and options as
 * the parser accepts them. The word scanners (missing_value, foreign_option, quoting_hint) share
 * looks_like_option() and option_name(), so each of them reads "-10" as a value and "-if" the same
 * as "--if".
 */
#include "cli/argument_table.h"

#include <QFileInfo>
#include <algorithm>

#include "command_line.h"
#include "gain_states.h"
#include "names.h"
#include "number_text.h"
#include "version.h"

namespace cli::argument_table {

// A null value leaves the option a flag. A non-null one gives it a value name, which the scanners
// below test through valueName() to tell value-taking options from flags. A default value is what
// QCommandLineParser::value() returns when the option is absent, while isSet() stays false.
QCommandLineOption option(const char* name, const char* description, const char* value,
                          const char* default_value) {
    QCommandLineOption o(QString::fromLatin1(name), QString::fromUtf8(description));
    if (value) o.setValueName(QString::fromLatin1(value));
    if (default_value) o.setDefaultValue(QString::fromLatin1(default_value));
    return o;
}

// Built on the first call and kept for the program's run, with thread-safe initialisation. Callers
// keep references and pointers into it, such as &o.if_address.
const Options& options() {
    static const Options o;
    return o;
}

// The cables and request lists are rebuilt on each call, but only the static's initialiser on the
// first call uses them; later calls return the same vector. The order of the entries is the order
// in which general_usage() lists the commands and, through its first-use rule, the order of the
// command options.
const std::vector<CommandEntry>& commands() {
    const Options& o = options();
    const QList<QCommandLineOption> cables{o.if_cable, o.lo_cable, o.out_cable,
                                           o.output_correction};
    const QList<QCommandLineOption> request{o.frequency, o.level, o.band,  o.gain,
                                            o.iq_swap,   o.mod,   o.rf_off};
    // positionals: 0 means no words after the command, 1 exactly one, and -1 one or more.
    // download-cal, cal and s21 list no options of their own, so they accept only the general
    // ones.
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

// Matches the command word exactly and case-sensitively: "Apply" finds nothing and yields nullptr,
// which parse_arguments reports as an unknown command.
const CommandEntry* find_command(const QString& name) {
    for (const auto& entry : commands())
        if (name == QLatin1String(entry.name)) return &entry;
    return nullptr;
}

// Rebuilt and returned by value on each call. parse_arguments adds these options to every
// command's accepted list.
QList<QCommandLineOption> general_options() {
    const Options& o = options();
    return QList<QCommandLineOption>{o.if_address, o.lo_address, o.xmu_address, o.sensor_address,
                                     o.setup,      o.json,       o.trace,       o.timeout_ms} +
           debug_options();
}

const char* const kDescription =
    "Drives the XMU bench from a shell or a test script, with the rules of the XMU Control "
    "window.\n";

const char* const kExitStatus =
    "Exit status: 0 done, 1 another failure (a file, an unreadable answer), 2 usage, 3 refused by "
    "a check, 4 instrument failure.\n";

QString general_usage(const QString& program) {
    QString text = QStringLiteral("Usage: %1 <command> [arguments] [options]\n").arg(program) +
                   QString::fromLatin1(kDescription) + QStringLiteral("\nCommands:\n");
    // Each command gets a head line with its name and arguments and an indented summary below it.
    // trimmed() drops the trailing blank left by commands whose arguments text is empty, such as
    // status.
    for (const auto& entry : commands()) {
        const QString head = QString::fromLatin1(entry.name) + QLatin1Char(' ') +
                             QString::fromLatin1(entry.arguments);
        text += QStringLiteral("  ") + head.trimmed() + QStringLiteral("\n      ") +
                QString::fromUtf8(entry.summary) + QLatin1Char('\n');
    }
    text += QStringLiteral("\nOptions:\n") + option_lines(general_options());
    // Every command option once, in the order the commands first use them.
    QList<QCommandLineOption> command_options;
    // Options shared by several commands, such as the cable files or --level, are compared by
    // their names and kept only where they first appear in command order.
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

// Lists the command's own options before the general ones, then ends with the same exit-status
// legend as the general usage.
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
    // Levels go through parse_level_dBm, so dBW and watts come back converted to dBm; every other
    // unit goes through parse_quantity. nullopt means the text was not understood.
    return unit == Unit::dBm ? parse_level_dBm(text.toStdString())
                             : parse_quantity(text.toStdString(), unit);
}

// "'-10dB' is not a level: give it in dBm ("-10 dBm", "-10"), dBW ("-40 dBW") or watts (...)"
QString not_a_quantity(const QString& text, Unit unit) {
    // Any unit other than dBm is worded as a frequency. The callers here pass only Hz or dBm.
    const bool level = unit == Unit::dBm;
    return QStringLiteral("'%1' is not a %2: give it in %3")
        .arg(text, level ? QStringLiteral("level") : QStringLiteral("frequency"),
             QString::fromStdString(level ? accepted_level_units() : accepted_units(unit)));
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
    // Looks the option up by its first name in a linear scan. An option not in the table, such as
    // --timeout-ms, falls back to its value name ("milliseconds").
    const QString name = option.names().first();
    for (const auto& [key, text] : known)
        if (name == QLatin1String(key)) return QString::fromUtf8(text);
    return option.valueName();
}

// Whether a word is an option name rather than a value: it begins with a dash and is not a
// negative number ("-10", "-.5 dBm") nor a lone dash.
bool looks_like_option(const QString& word) {
    // Examples: "-10" and "-.5 dBm" are values, and so is "-" alone, as in run's "-" for standard
    // input. "--" counts as an option word here, so missing_value and foreign_option test for it
    // first.
    if (word.size() < 2 || word[0] != QLatin1Char('-')) return false;
    const QChar next = word[1];
    return !(next.isDigit() || next == QLatin1Char('.'));
}

// The name an option word gives ("--band=3" and "-band" name "band").
QString option_name(const QString& word) {
    // A word with two leading dashes loses both, any other loses one, and the name ends at the
    // first '='. "--" alone gives an empty name.
    QString name = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
    return name.section(QLatin1Char('='), 0, 0);
}

// Matches any of an option's names, so "h" and "help" both find the help option. The pointer
// points into the given list and is valid only while that list lives.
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
    // Words carrying '=' already hold their value, so they can never lack one. Negative numbers
    // and plain words are not option names at all.
    if (!looks_like_option(argument) || argument.contains(QLatin1Char('='))) return nullptr;
    return find_option(option_name(argument), options);
}

// The option that takes a value but is given none: last on the line, or followed by another
// option. (The parser would take the next word, option or not, as the value, and report what
// follows instead.)
std::optional<QString> missing_value(const QStringList& arguments,
                                     const QList<QCommandLineOption>& options) {
    // Starts at 1 to skip the program name. The command word and other positional words are passed
    // over, because named_option() returns nullptr for them.
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--")) break;
        const QCommandLineOption* option = named_option(arguments[i], options);
        if (!option || option->valueName().isEmpty()) continue;
        // A following word that is not option-like is taken as the value. So "--level -10" passes,
        // while "--frequency --level -10" stops here and reports --frequency.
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
    // Scans like missing_value(), but checks the command's accepted options first, so an accepted
    // option is never reported. The known list only chooses between the two messages.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--")) break;
        if (!looks_like_option(word)) continue;
        const QString name = option_name(word);
        if (const QCommandLineOption* option = find_option(name, accepted)) {
            // A value-taking option written without '=' takes the next word whatever it looks
            // like, as the parser does. So that word is skipped rather than judged as an option.
            if (!option->valueName().isEmpty() && !word.contains(QLatin1Char('='))) ++i;
            continue;
        }
        // Example: "status --frequency 28GHz" gives "status takes no --frequency", because
        // --frequency belongs only to other commands. "--bogus" is in neither list and gives
        // "unknown option --bogus".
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
    // indexOf finds the first word equal to the stray one. When none is found (-1), neither branch
    // below applies and no hint is given.
    const int at = arguments.indexOf(stray);
    QString value;
    const QCommandLineOption* option = nullptr;
    // Example: "--frequency 28 GHz" leaves "GHz" stray. Two words back is --frequency and one back
    // is its value "28", so the hint reads --frequency "28 GHz".
    if (at >= 2 && !arguments[at - 2].contains(QLatin1Char('=')) &&
        looks_like_option(arguments[at - 2])) {
        option = find_option(option_name(arguments[at - 2]), options);
        value = arguments[at - 1];
    } else if (at >= 1 && looks_like_option(arguments[at - 1]) &&
               arguments[at - 1].contains(QLatin1Char('='))) {
        // For "--frequency=28 GHz", the option and its value share the word just before the stray
        // one, and the value is what follows the first '='.
        option = find_option(option_name(arguments[at - 1]), options);
        value = arguments[at - 1].section(QLatin1Char('='), 1);
    }
    // No hint for a flag or an option not in the list, since there is then no value the stray word
    // could belong to.
    if (!option || option->valueName().isEmpty()) return {};
    return QStringLiteral(" (a value with blanks needs quotes: --%1 \"%2 %3\")")
        .arg(option->names().first(), value, stray);
}

// Every option that any command takes, the general ones first.
QList<QCommandLineOption> all_options() {
    // General options come first, then each command's own, deduplicated by names as in
    // general_usage(). parse_arguments uses this list both for missing_value() and as
    // foreign_option()'s known list.
    QList<QCommandLineOption> all = general_options();
    for (const auto& entry : commands())
        for (const auto& o : entry.own)
            if (std::none_of(all.begin(), all.end(), [&](const QCommandLineOption& known) {
                    return known.names() == o.names();
                }))
                all << o;
    return all;
}

}  // namespace cli::argument_table
