#pragma once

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
