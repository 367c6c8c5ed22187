/*
 * Turns the program's arguments into CommandLineSettings, or into a text to print and an exit
 * status, and sets up the simulated bench from those settings. parse_command_line registers the
 * three port options, help, version and the shared debug options, then reads each value through
 * read_integer or read_real; a bad value becomes a usage error worded by invalid_value. The usage
 * text is assembled by option_lines instead of the parser's own help. The debug options live in
 * one static DebugOptions, so that debug_options() and read_debug_options() work on the same
 * option objects.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "number_text.h"
#include "simulated/parameters.h"
#include "simulated/simulated_transport.h"
#include "version.h"

namespace {

// Each port option carries the default "5025", so parser.value() returns that text when the option
// is absent and read_integer still has something to parse.
QCommandLineOption port_option(const char* name, const char* description) {
    return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description),
                              QStringLiteral("integer"), QStringLiteral("5025"));
}

// The debug options, in the order the help lists them.
struct DebugOptions {
    QCommandLineOption debug{"debug", "Use simulated instruments instead of real ones."};
    QCommandLineOption serial_no{"serial-no", "Serial number of the simulated XMU (debug only).",
                                 "integer", "101026"};
    // In set_simulated_converter this flag wins over --factory-cal-file when both are given.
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
    QCommandLineOption gain_error_db{
        "gain-error-db",
        "The simulated XMU's true gain strays from its factory data by a smooth ripple over "
        "frequency of this peak in dB, as the simulated power sensor reads it (debug only).",
        "real", "0"};

    QList<QCommandLineOption> list() const {
        return {debug,          serial_no,    no_factory_cal, factory_cal_file,
                ambient_temp_c, input_temp_c, output_temp_c,  gain_error_db};
    }
};

// A function-local static, built on the first call; every later call returns the same objects.
const DebugOptions& the_debug_options() {
    static const DebugOptions options;
    return options;
}

// A usage error about an option's value, in the words of every program's parser.
QString invalid_value(const QCommandLineParser& parser, const QCommandLineOption& option,
                      const char* kind) {
    // For example, "--serial-no abc" gives "argument --serial-no: invalid int value: 'abc'"; each
    // option here has a single name, so names().first() is that name.
    return QStringLiteral("argument --%1: invalid %2 value: '%3'")
        .arg(option.names().first(), QLatin1String(kind), parser.value(option));
}

template <class Target>
bool read_integer(const QCommandLineParser& parser, const QCommandLineOption& option,
                  Target& target) {
    const auto value = parse_integer(parser.value(option).toStdString());
    // Only the range of Target is checked. For an int port, "3000000000" is refused because it
    // exceeds the int maximum of 2147483647, while 0 or a negative number passes.
    if (!value || *value < std::numeric_limits<Target>::min() ||
        *value > std::numeric_limits<Target>::max())
        return false;
    target = static_cast<Target>(*value);
    return true;
}

bool read_real(const QCommandLineParser& parser, const QCommandLineOption& option, double& target) {
    const auto value = parse_double(parser.value(option).toStdString());
    // A value that parses but is not finite (infinite or NaN) is refused like one that does not
    // parse.
    if (!value || !std::isfinite(*value)) return false;
    target = *value;
    return true;
}

// The parser's own help text needs an application object, which must not exist yet while the
// command line is read (the high-DPI settings come first): so the text is made here.
QString usage(const QList<QCommandLineOption>& options, const QString& program) {
    // The program name comes from the caller, so the usage line shows the name the program was
    // started under.
    return QStringLiteral("Usage: %1 [options]\nXMU Control GUI\n\nOptions:\n").arg(program) +
           option_lines(options);
}

}  // namespace

QString option_lines(const QList<QCommandLineOption>& options) {
    QString text;
    // Names are padded to 34 columns. A longer name is not cut: its description then follows
    // straight after it.
    auto line = [&](const QString& names, const QString& description) {
        text += QStringLiteral("  ") + names.leftJustified(34, QLatin1Char(' ')) + description +
                QLatin1Char('\n');
    };
    // Help and version are not in `options`, so their lines are written here by hand, ahead of the
    // rest.
    line(QStringLiteral("-h, --help"), QStringLiteral("Displays help on commandline options."));
    line(QStringLiteral("-v, --version"), QStringLiteral("Displays version information."));
    for (const auto& option : options) {
        QString names = QStringLiteral("--") + option.names().first();
        if (!option.valueName().isEmpty()) names += QStringLiteral(" <%1>").arg(option.valueName());
        QString description = option.description();
        // A flag such as --debug has no value name and no default, so it gets neither the "<...>"
        // part nor "Default:". For example, --if-port gives "--if-port <integer>" and "TCP port of
        // the IF generator. Default: 5025."
        if (!option.defaultValues().isEmpty())
            description += QStringLiteral(" Default: %1.").arg(option.defaultValues().first());
        line(names, description);
    }
    return text;
}

QList<QCommandLineOption> debug_options() {
    return the_debug_options().list();
}

std::optional<QString> read_debug_options(const QCommandLineParser& parser,
                                          CommandLineSettings& s) {
    const DebugOptions& o = the_debug_options();
    // The values are checked in this order and the first invalid one is returned. Values read
    // before it are already stored in `s`, so the settings are only good when the result is empty.
    if (!read_integer(parser, o.serial_no, s.serial_no))
        return invalid_value(parser, o.serial_no, "int");
    if (!read_real(parser, o.ambient_temp_c, s.ambient_temp_c))
        return invalid_value(parser, o.ambient_temp_c, "float");
    if (!read_real(parser, o.input_temp_c, s.input_temp_c))
        return invalid_value(parser, o.input_temp_c, "float");
    if (!read_real(parser, o.output_temp_c, s.output_temp_c))
        return invalid_value(parser, o.output_temp_c, "float");
    if (!read_real(parser, o.gain_error_db, s.gain_error_db))
        return invalid_value(parser, o.gain_error_db, "float");
    // The flags are stored only once every value has passed. factory_cal_file keeps whatever it
    // held when the option is absent.
    s.debug = parser.isSet(o.debug);
    s.no_factory_cal = parser.isSet(o.no_factory_cal);
    if (parser.isSet(o.factory_cal_file))
        s.factory_cal_file = parser.value(o.factory_cal_file).toStdString();
    return std::nullopt;
}

QByteArray read_factory_cal_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open factory calibration file '" + path +
                                 "': " + file.errorString().toStdString());
    // A failure while reading, after a successful open, is reported separately from a failure to
    // open. An empty file is no error.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read factory calibration file '" + path +
                                 "': " + file.errorString().toStdString());
    return bytes;
}

void set_simulated_converter(const CommandLineSettings& s) {
    auto& p = simulated::xmu_parameters();
    p.serial_no = s.serial_no;
    p.input_temp_C = s.input_temp_c;
    p.output_temp_C = s.output_temp_c;
    p.ambient_temp_C = s.ambient_temp_c;
    // The temperatures and serial number are already stored when the file is read, so a file that
    // fails to read throws with them changed. An empty path leaves the factory data as it was.
    if (s.no_factory_cal)
        p.factory_cal = QByteArray("");
    else if (s.factory_cal_file && !s.factory_cal_file->empty())
        p.factory_cal = read_factory_cal_file(*s.factory_cal_file);
}

void install_simulated_bench(const CommandLineSettings& s) {
    // A factory calibration file that cannot be read throws here, before the output deviation is
    // installed.
    set_simulated_converter(s);
    simulated::OutputDeviation deviation;
    deviation.gain_error_dB = s.gain_error_db;
    simulated::replace_all(deviation);
}

CommandLineOutcome parse_command_line(const QStringList& arguments) {
    const QCommandLineOption if_port = port_option("if-port", "TCP port of the IF generator.");
    const QCommandLineOption lo_port = port_option("lo-port", "TCP port of the LO generator.");
    const QCommandLineOption xmu_port = port_option("xmu-port", "TCP port of the XMU converter.");
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("XMU Control GUI"));
    // Single-dash words are read as long options, so "-debug" acts as "--debug".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    const QList<QCommandLineOption> options =
        QList<QCommandLineOption>{if_port, lo_port, xmu_port} + debug_options();
    parser.addOption(help);
    parser.addOption(version);
    parser.addOptions(options);

    // For example, "/usr/bin/xmu-control" becomes "xmu-control"; an empty list falls back to that
    // name.
    const QString program = arguments.isEmpty() ? QStringLiteral("xmu-control")
                                                : QFileInfo(arguments.first()).fileName();
    CommandLineOutcome outcome;
    auto fail = [&](const QString& error) {
        // Usage text, then "<program>: error: <error>", with status 2. `settings` stays empty.
        outcome.message = (usage(options, program) + program + QStringLiteral(": error: ") + error +
                           QLatin1Char('\n'))
                              .toStdString();
        outcome.exit_status = 2;
        return outcome;
    };

    // Parse errors such as an unknown option or a missing value come first. Help wins over
    // version, and both come before any value check, so "--help --if-port x" prints help with
    // status 0.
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
    // The ports are checked in order (IF, LO, XMU), and only the first bad one is told.
    if (!read_integer(parser, if_port, s.if_port))
        return fail(invalid_value(parser, if_port, "int"));
    if (!read_integer(parser, lo_port, s.lo_port))
        return fail(invalid_value(parser, lo_port, "int"));
    if (!read_integer(parser, xmu_port, s.xmu_port))
        return fail(invalid_value(parser, xmu_port, "int"));
    if (const auto error = read_debug_options(parser, s)) return fail(*error);

    // Settings are filled only on success; a caller tells a run apart from an early exit by
    // whether `settings` holds a value.
    outcome.settings = s;
    return outcome;
}
