#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "cli/address.h"
#include "command_line.h"
#include "levelling.h"
#include "output_planner.h"
#include "sweep.h"

namespace cli {

enum class Command {
    STATUS,
    APPLY,
    IF,
    LO,
    BAND,
    PRESET,
    CARRIER_LEAKAGE,
    DOWNLOAD_CAL,
    PLAN,
    CAL,
    S21,
    SWEEP,
    RUN,
    CORRECTION,
};

// The command's name as typed ("status", "carrier-leakage", ...).
const char* to_text(Command command);
// Whether the command drives the bench (connects to the three instruments).
bool uses_instruments(Command command);

// Which instrument "preset" presets.
enum class PresetTarget { IF, LO, XMU };

// What the command line asks for, checked: every value read, every required one there.
struct Invocation {
    Command command = Command::STATUS;
    bool json = false;
    bool trace = false;
    // Each link's answer time-out (and its connection's and name resolution's bound).
    int timeout_ms = 5000;
    // apply, sweep: factory data that cannot be read are accepted (no gain correction).
    bool accept_no_factory_data = false;
    // --debug and the simulated converter's options (serial number, factory data, temperatures).
    CommandLineSettings debug;
    // No value: the address the window remembers.
    std::optional<InstrumentAddress> if_address;
    std::optional<InstrumentAddress> lo_address;
    std::optional<InstrumentAddress> xmu_address;
    // The power sensor on the converter's output; no value: none.
    std::optional<InstrumentAddress> sensor_address;
    // --setup: a set-up file whose addresses and cable files stand in for those not given
    // (read when the bench is first needed).
    std::optional<std::string> setup_path;
    // Touchstone cable corrections.
    std::optional<std::string> if_cable;
    std::optional<std::string> lo_cable;
    std::optional<std::string> out_cable;
    // An output correction measured with a sensor (CSV).
    std::optional<std::string> output_correction;

    bool rf_off = false;   // apply, plan, if, lo: switch RF off, nothing else
    OutputRequest output;  // apply, plan; "band" takes band and gain state from it
    // apply, plan: --frequency as typed.
    std::string output_frequency_text;
    // apply: level the output with the sensor, within these bounds.
    bool level_with_sensor = false;
    LevellingSettings levelling;
    IfRequest if_request;  // if
    LoRequest lo_request;  // lo
    PresetTarget preset_target = PresetTarget::IF;
    std::string path;                    // download-cal: the parent folder; plan: the factory
                                         // data; cal, s21: the file
    std::vector<double> frequencies_Hz;  // s21

    // sweep: the common request, the points (unless they come from a list file), the dwell and
    // the end; `path` is the list file, or "" for --start/--stop.
    SweepRequest sweep;
    std::optional<std::string> output_path;  // sweep: --output, the rows' file; correction
                                             // fill: the correction's file
    // run: the session's script ("-": standard input); stop at the first line that fails.
    bool stop_on_error = false;
    // A line of a session: its number in the session's input (its documents go to standard
    // output, one per line, each with this number as "line").
    std::optional<int> session_line;
};

// The outcome of reading the command line: what to run, or a text to print and the exit status
// to end with (0 after --help or --version, on standard output; 2 after a usage error, on
// standard error).
struct ParseOutcome {
    std::optional<Invocation> invocation;
    std::string message;
    int exit_status = 0;
    // After a usage error: the error alone ("unknown command 'frobnicate'"), without the
    // program's name and the pointer to --help that `message` adds.
    std::string error;
};

// The addresses and the simulated bench are the session's in a line of "run": whether this
// invocation names any of them.
bool names_the_bench(const Invocation& in);

// Reads the arguments (the first one is the program's name). "xmu-ctl <command> [options]":
// the options go anywhere after the program's name; a command's own options only with it.
ParseOutcome parse_arguments(const QStringList& arguments);

}  // namespace cli
