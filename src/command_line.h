#pragma once

#include <QByteArray>
#include <QCommandLineOption>
#include <QList>
#include <QStringList>
#include <optional>
#include <string>

// The settings of the command line; only start-up reads them.
struct CommandLineSettings {
    int if_port = 5025;
    int lo_port = 5025;
    int xmu_port = 5025;
    bool debug = false;
    long long serial_no = 101026;
    bool no_factory_cal = false;
    std::optional<std::string> factory_cal_file;
    double ambient_temp_c = 25.0;
    double input_temp_c = 27.0;
    double output_temp_c = 30.0;
    // The peak of the ripple by which the simulated converter's true gain strays from its
    // factory data, as the simulated power sensor reads it.
    double gain_error_db = 0.0;
};

// The outcome of reading the command line: settings to run with, or a text to print and the
// exit status to end with (0 after --help or --version, 2 after a usage error).
struct CommandLineOutcome {
    std::optional<CommandLineSettings> settings;
    std::string message;  // help or version text (status 0) or usage + error (status 2)
    int exit_status = 0;
};

// Reads the arguments (the first one is the program's name). Needs no application object.
CommandLineOutcome parse_command_line(const QStringList& arguments);

class QCommandLineParser;

// The simulated bench's options (--debug, --serial-no, --no-factory-cal, --factory-cal-file, the
// three temperatures and --gain-error-db), as every program of the bench takes them.
QList<QCommandLineOption> debug_options();
// Reads the debug options from a parser that holds them into `settings`; the usage error
// ("argument --serial-no: invalid int value: 'abc'") when a value is not valid.
std::optional<QString> read_debug_options(const QCommandLineParser& parser,
                                          CommandLineSettings& settings);

// The option lines of a usage text: "-h, --help", "-v, --version", then each option with its
// value name and default, in columns.
QString option_lines(const QList<QCommandLineOption>& options);

// The bytes of a factory calibration file; std::runtime_error naming the file when it cannot
// be read.
QByteArray read_factory_cal_file(const std::string& path);

// Makes the simulated converter what the debug options say (serial number, temperatures,
// factory data); std::runtime_error when the factory data file cannot be read.
void set_simulated_converter(const CommandLineSettings& settings);
// set_simulated_converter(), then every new link of a generator, the converter or a power
// sensor goes to a simulated instrument of one bench, the sensor reading what the others make
// (the converter's true gain strayed by --gain-error-db).
void install_simulated_bench(const CommandLineSettings& settings);
