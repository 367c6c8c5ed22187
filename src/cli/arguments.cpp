/*
 * Turns the program's argument list into a ParseOutcome: either a message with an exit status (0
 * for --help and --version, 2 for a usage error) or an Invocation to carry out. A first
 * QCommandLineParser, given only the general options, finds the command word. The argument_table
 * scanners then check the raw words for missing values and options the command does not take, and
 * a second parser reads the command's accepted options. The values are then read, checked and
 * stored in the Invocation fields each command uses, stopping at the first error.
 */
#include "cli/arguments.h"

#include "cli/argument_table.h"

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

using namespace argument_table;

// Reverse lookup in the command table; an enum value without a row gives an empty string.
const char* to_text(Command command) {
    for (const auto& entry : commands())
        if (entry.command == command) return entry.name;
    return "";
}

// plan, cal, s21 and run give false; every other command gives true.
bool uses_instruments(Command command) {
    return command != Command::PLAN && command != Command::CAL && command != Command::S21 &&
           command != Command::RUN;
}

// True when the line names any instrument address or a set-up file, or turns debug mode on.
bool names_the_bench(const Invocation& in) {
    return in.if_address || in.lo_address || in.xmu_address || in.sensor_address || in.setup_path ||
           in.debug.debug;
}

ParseOutcome parse_arguments(const QStringList& arguments) {
    const Options& o = options();
    // Messages use the file name of argv[0], so "/usr/bin/xmu-ctl" shows as "xmu-ctl". An empty
    // list gives "xmu-ctl".
    const QString program =
        arguments.isEmpty() ? QStringLiteral("xmu-ctl") : QFileInfo(arguments.first()).fileName();
    ParseOutcome outcome;
    // The error first, then where the usage is: "xmu-ctl apply --help", or "xmu-ctl --help"
    // before a command is known.
    const CommandEntry* entry = nullptr;
    // Captures entry by reference, so an error raised after the command is found points to that
    // command's help. Each call fills the outcome and returns a copy of it.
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
    // Help and version text is not an error: status 0, with the text left in message for printing.
    auto print = [&](const QString& text) {
        outcome.message = text.toStdString();
        outcome.exit_status = 0;
        return outcome;
    };

    // First the command: the first argument that is not an option or an option's value.
    QCommandLineParser first;
    // Single-dash words such as "-if" are read as long options, as option_name() reads them in the
    // scanners.
    first.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    first.addOptions(QList<QCommandLineOption>{o.help, o.version} + general_options());
    // The result is ignored. This parser lacks the command options and may report them as unknown;
    // only --version, --help and the positional words are taken from it.
    first.parse(arguments);
    // --version is checked before --help, so a line with both prints the version.
    if (first.isSet(o.version)) return print(QStringLiteral("xmu-ctl %1\n").arg(VERSION));
    const QStringList words = first.positionalArguments();
    entry = words.isEmpty() ? nullptr : find_command(words.first());
    if (first.isSet(o.help))
        return print(entry ? command_usage(program, *entry) : general_usage(program));
    // Checked against every option before the command is known. So "xmu-ctl apply --frequency
    // --level -10" names the option that lacks a value, instead of the parser taking the next word
    // as that value.
    if (const auto error = missing_value(arguments, all_options())) return usage_error(*error);
    if (!entry) {
        // "xmu-ctl --if apply ...": the option took the command for its value.
        for (const auto& option : general_options())
            if (!option.valueName().isEmpty() && find_command(first.value(option)))
                return usage_error(QStringLiteral("option --%1 needs a value (%2)")
                                       .arg(option.names().first(), value_description(option)));
        // No valued general option swallowed a command name, so the first positional word is
        // either absent or not a command.
        if (words.isEmpty()) return usage_error(QStringLiteral("no command"));
        return usage_error(QStringLiteral("unknown command '%1'").arg(words.first()));
    }

    const QList<QCommandLineOption> accepted =
        QList<QCommandLineOption>{o.help, o.version} + general_options() + entry->own;
    // Runs before the second parser, so the message names the command ("status takes no --level")
    // instead of the parser's generic unknown-option text.
    if (const auto error = foreign_option(arguments, accepted, all_options(), entry->name))
        return usage_error(*error);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(accepted);
    // Whatever the parser still rejects is reported in its own error text.
    if (!parser.parse(arguments)) return usage_error(parser.errorText());
    QStringList rest = parser.positionalArguments();
    // Drops the command word, which the parser returns as the first positional word.
    rest.removeFirst();
    const bool count_ok =
        entry->positionals < 0 ? !rest.isEmpty() : rest.size() == entry->positionals;
    // Example: "s21" alone fails the one-or-more rule and gives "missing FILE.s2p FREQ...".
    // "status now" gives "unexpected arguments: now" plus any quoting hint. Whenever the second
    // message is chosen, rest is non-empty, so rest.first() is valid.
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
        // Example: "20" or "ten" is refused. The accepted range fits in int, so the cast loses
        // nothing.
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
    // Each address is parsed only when its option is given, and the first malformed one ends the
    // parse. The reason comes from parse_instrument_address(), as in "argument --xmu: port '70000'
    // is not 1 to 65535".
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

    // Whether this command lists the option. An option it does not list was not given to the
    // second parser, and the Invocation field it feeds stays unset.
    auto has = [&](const QCommandLineOption& option) {
        return std::any_of(
            entry->own.begin(), entry->own.end(),
            [&](const QCommandLineOption& own) { return own.names() == option.names(); });
    };
    auto text_of = [&](const QCommandLineOption& option) -> std::optional<std::string> {
        if (!has(option) || !parser.isSet(option)) return std::nullopt;
        return parser.value(option).toStdString();
    };
    // The file names are stored as given; nothing is opened here.
    in.if_cable = text_of(o.if_cable);
    in.lo_cable = text_of(o.lo_cable);
    in.out_cable = text_of(o.out_cable);
    in.output_correction = text_of(o.output_correction);
    in.rf_off = has(o.rf_off) && parser.isSet(o.rf_off);

    // Frequency and level: needed unless RF goes off.
    std::optional<double> frequency_Hz;
    std::optional<double> level_dBm;
    // Only apply, plan, if and lo list --frequency. Each needs both values unless --rf-off is
    // given; then a missing one stays nullopt and later becomes 0.0. A value given alongside
    // --rf-off is still checked.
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
    // The stored text is the gain state's own name from find_gain_state(), not the text the user
    // typed.
    std::string gain = "Low";
    if (has(o.gain)) {
        const QString value = parser.value(o.gain);
        const GainState* state = find_gain_state(value.toStdString());
        if (!state) return invalid(o.gain, QStringLiteral("'%1' is not High or Low").arg(value));
        gain = state->name;
    }
    // The default is Off for if, which has no Auto, and kAutoBand for the other commands.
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
        // The count is clamped to -1..1000 before narrowing, so a huge one cannot overflow int:
        // "5000000000" becomes 1000. Whether the result is acceptable is left to
        // check_levelling_settings().
        in.levelling.max_steps = static_cast<int>(std::clamp<long long>(*steps, -1, 1000));
        if (const auto why = check_levelling_settings(in.levelling))
            return usage_error(QString::fromStdString(*why));
        return std::nullopt;
    };

    switch (in.command) {
        case Command::APPLY:
        case Command::PLAN:
            // With --rf-off and no --frequency or --level, these are 0.0. The frequency text is
            // also kept as typed.
            in.output.frequency_Hz = frequency_Hz.value_or(0.0);
            in.output_frequency_text = parser.value(o.frequency).toStdString();
            in.output.power_dBm = level_dBm.value_or(0.0);
            output_options(in.output);
            // Of the two commands here, only apply takes sensor levelling, and it cannot be
            // combined with switching RF off.
            if (in.command == Command::APPLY && parser.isSet(o.level_with_sensor)) {
                if (in.rf_off)
                    return usage_error(QStringLiteral("--level-with-sensor takes no --rf-off"));
                in.level_with_sensor = true;
            }
            // plan does not list --tolerance, so for plan this returns nothing.
            if (const auto error = levelling_options(in.level_with_sensor)) return *error;
            if (in.command == Command::PLAN) {
                if (!parser.isSet(o.factory_cal))
                    return usage_error(QStringLiteral("the command needs --factory-cal"));
                in.path = parser.value(o.factory_cal).toStdString();
            }
            break;
        case Command::IF:
            // iq_swap holds "On" or "Off" in the table's spelling, so the exact comparison works.
            in.if_request = IfRequest{frequency_Hz.value_or(0.0), level_dBm.value_or(0.0), mod,
                                      iq_swap == "On"};
            break;
        case Command::LO:
            in.lo_request = LoRequest{frequency_Hz.value_or(0.0), level_dBm.value_or(0.0)};
            break;
        case Command::BAND:
            // The band name is taken as typed and not checked here.
            in.output.band = rest.first().toStdString();
            in.output.gain_state = gain;
            break;
        case Command::PRESET: {
            // Lowercased first, so "IF" and "Xmu" are accepted too.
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
            // The file comes first. The one-or-more rule only guarantees the file, so "s21
            // cable.s2p" reaches this point with no frequency and is refused. Each frequency must
            // read as Hz.
            in.path = rest.takeFirst().toStdString();
            if (rest.isEmpty()) return usage_error(QStringLiteral("missing FREQ..."));
            for (const QString& text : rest) {
                const auto value = parse_quantity(text.toStdString(), Unit::Hz);
                if (!value) return usage_error(not_a_quantity(text, Unit::Hz));
                in.frequencies_Hz.push_back(*value);
            }
            break;
        case Command::CORRECTION:
            // The word must be exactly "fill", case-sensitive. correction always levels, so its
            // tolerance and step count are checked without --level-with-sensor.
            if (rest.first() != QLatin1String("fill"))
                return usage_error(QStringLiteral("'%1' is not fill").arg(rest.first()));
            if (!parser.isSet(o.output))
                return usage_error(QStringLiteral("correction fill needs --output FILE"));
            if (const auto error = levelling_options(true)) return *error;
            // Falls into the sweep code for the output options and the point list. The parts gated
            // on Command::SWEEP (measure, the sensor-levelling flag, rf-off-at-end and dwell) are
            // skipped for correction, which does not list those options.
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
                // The dwell must be 0 to 3600000 ms, one hour at most.
                if (!dwell || *dwell < 0 || *dwell > 3600000)
                    return invalid(o.dwell_ms, QStringLiteral("'%1' is not a whole number of "
                                                              "milliseconds from 0 to 3600000")
                                                   .arg(parser.value(o.dwell_ms)));
                in.sweep.dwell = std::chrono::milliseconds(*dwell);
            }
            if (parser.isSet(o.output)) in.output_path = parser.value(o.output).toStdString();
            // Only sweep lists --list. With it, the range options are refused and no point list is
            // built here; only the file's path is kept.
            if (has(o.list) && parser.isSet(o.list)) {
                for (const auto* range : {&o.start, &o.stop, &o.step, &o.points, &o.level})
                    if (parser.isSet(*range))
                        return usage_error(QStringLiteral("--list takes no --%1: the file gives "
                                                          "the frequencies and levels")
                                               .arg(range->names().first()));
                in.path = parser.value(o.list).toStdString();
                break;
            }
            // values holds start, stop and level in that order. All three are required, and each
            // is read with its unit.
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
            // Exactly one of --step and --points is allowed: both or neither is refused.
            if (parser.isSet(o.step) == parser.isSet(o.points))
                return usage_error(QStringLiteral("the command needs either --step or --points"));
            // The point builders throw SweepListError for a list they cannot make, and its message
            // becomes a usage error.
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
        // status and carrier-leakage need nothing beyond the common fields set above.
        case Command::STATUS:
        case Command::CARRIER_LEAKAGE:
            break;
    }
    // On success exit_status is not touched; the Invocation carries the result.
    outcome.invocation = in;
    return outcome;
}

}  // namespace cli
