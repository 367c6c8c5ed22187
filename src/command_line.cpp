#include "command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <cmath>
#include <limits>

#include "number_text.h"
#include "version.h"

namespace {

struct Options {
    QCommandLineOption if_port{"if-port", "TCP port of the IF generator.", "integer", "5025"};
    QCommandLineOption lo_port{"lo-port", "TCP port of the LO generator.", "integer", "5025"};
    QCommandLineOption xmu_port{"xmu-port", "TCP port of the XMU converter.", "integer", "5025"};
    QCommandLineOption debug{"debug", "Use simulated instruments instead of real ones."};
    QCommandLineOption serial_no{"serial-no", "Serial number of the simulated XMU (debug only).",
                                 "integer", "101026"};
    QCommandLineOption no_factory_cal{
        "no-factory-cal", "The simulated XMU holds no factory calibration data (debug only)."};
    QCommandLineOption factory_cal_file{
        "factory-cal-file",
        "File whose bytes become the simulated XMU's factory calibration data (debug only).",
        "file path"};
    QCommandLineOption ambient_temp_c{
        "ambient-temp-c", "Ambient temperature in °C of the simulated XMU (debug only).", "real",
        "25.0"};
    QCommandLineOption input_temp_c{
        "input-temp-c", "Input-module temperature in °C of the simulated XMU (debug only).", "real",
        "27.0"};
    QCommandLineOption output_temp_c{
        "output-temp-c", "Output-module temperature in °C of the simulated XMU (debug only).",
        "real", "30.0"};
};

// The parser's own help text needs an application object, which must not exist yet while the
// command line is read (the high-DPI settings come first): so the text is made here.
QString usage(const QList<QCommandLineOption>& options, const QString& program) {
    QString text =
        QStringLiteral("Usage: %1 [options]\nXMU Control GUI\n\nOptions:\n").arg(program);
    auto line = [&](const QString& names, const QString& description) {
        text += QStringLiteral("  ") + names.leftJustified(34, QLatin1Char(' ')) + description +
                QLatin1Char('\n');
    };
    line(QStringLiteral("-h, --help"), QStringLiteral("Displays help on commandline options."));
    line(QStringLiteral("-v, --version"), QStringLiteral("Displays version information."));
    for (const auto& option : options) {
        QString names = QStringLiteral("--") + option.names().first();
        if (!option.valueName().isEmpty()) names += QStringLiteral(" <%1>").arg(option.valueName());
        QString description = option.description();
        if (!option.defaultValues().isEmpty())
            description += QStringLiteral(" Default: %1.").arg(option.defaultValues().first());
        line(names, description);
    }
    return text;
}

}  // namespace

CommandLineOutcome parse_command_line(const QStringList& arguments) {
    Options o;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("XMU Control GUI"));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    const QList<QCommandLineOption> options{
        o.if_port,        o.lo_port,          o.xmu_port,       o.debug,        o.serial_no,
        o.no_factory_cal, o.factory_cal_file, o.ambient_temp_c, o.input_temp_c, o.output_temp_c};
    parser.addOption(help);
    parser.addOption(version);
    parser.addOptions(options);

    const QString program = arguments.isEmpty() ? QStringLiteral("xmu-control")
                                                : QFileInfo(arguments.first()).fileName();
    CommandLineOutcome outcome;
    auto fail = [&](const QString& error) {
        outcome.message = (usage(options, program) + program + QStringLiteral(": error: ") + error +
                           QLatin1Char('\n'))
                              .toStdString();
        outcome.exit_status = 2;
        return outcome;
    };

    if (!parser.parse(arguments)) return fail(parser.errorText());
    if (parser.isSet(help)) {
        outcome.message = usage(options, program).toStdString();
        outcome.exit_status = 0;
        return outcome;
    }
    if (parser.isSet(version)) {
        outcome.message = std::string("xmu-control ") + VERSION + "\n";
        outcome.exit_status = 0;
        return outcome;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unrecognized arguments: ") +
                    parser.positionalArguments().join(QLatin1Char(' ')));

    CommandLineSettings s;
    auto integer = [&](const QCommandLineOption& option, auto& target) -> bool {
        const auto value = parse_integer(parser.value(option).toStdString());
        using Target = std::remove_reference_t<decltype(target)>;
        if (!value || *value < std::numeric_limits<Target>::min() ||
            *value > std::numeric_limits<Target>::max())
            return false;
        target = static_cast<Target>(*value);
        return true;
    };
    auto real = [&](const QCommandLineOption& option, double& target) -> bool {
        const auto value = parse_double(parser.value(option).toStdString());
        if (!value || !std::isfinite(*value)) return false;
        target = *value;
        return true;
    };
    auto invalid = [&](const QCommandLineOption& option, const char* kind) {
        return fail(QStringLiteral("argument --%1: invalid %2 value: '%3'")
                        .arg(option.names().first(), QLatin1String(kind), parser.value(option)));
    };

    if (!integer(o.if_port, s.if_port)) return invalid(o.if_port, "int");
    if (!integer(o.lo_port, s.lo_port)) return invalid(o.lo_port, "int");
    if (!integer(o.xmu_port, s.xmu_port)) return invalid(o.xmu_port, "int");
    if (!integer(o.serial_no, s.serial_no)) return invalid(o.serial_no, "int");
    if (!real(o.ambient_temp_c, s.ambient_temp_c)) return invalid(o.ambient_temp_c, "float");
    if (!real(o.input_temp_c, s.input_temp_c)) return invalid(o.input_temp_c, "float");
    if (!real(o.output_temp_c, s.output_temp_c)) return invalid(o.output_temp_c, "float");
    s.debug = parser.isSet(o.debug);
    s.no_factory_cal = parser.isSet(o.no_factory_cal);
    if (parser.isSet(o.factory_cal_file))
        s.factory_cal_file = parser.value(o.factory_cal_file).toStdString();

    outcome.settings = s;
    return outcome;
}
