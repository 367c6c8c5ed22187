#pragma once

#include <optional>
#include <string>
#include <vector>

#include "errors.h"  // SetupFileError

// A bench set-up in a small YAML file of its own, which the window saves and opens and xmu-ctl
// takes with --setup: the instruments' addresses (as typed, with their ports), the cable
// correction files, the last output request and the sweep's fields. Every part is optional;
// what a file leaves out is left as it is.
//
//   if_ip_address: 192.168.1.20
//   lo_ip_address: 192.168.1.21:5026
//   xmu_ip_address: "[fe80::1]:5025"
//   sensor_ip_address: 192.168.1.30            # the power sensor, optional
//   if_cable_file: /lab/cables/if.s2p        # relative: beside the set-up file
//   lo_cable_file: /lab/cables/lo.s2p
//   out_cable_file: /lab/cables/out.s2p
//   output_correction_file: /lab/out-correction.csv   # measured with the sensor
//   output: {frequency_Hz: 28000000000, level_dBm: -10, band: Auto, gain_state: Low,
//            iq_swap: Auto, mod: false}
//   sweep: {start_Hz: 24000000000, stop_Hz: 28000000000, by_step: true, step_Hz: 500000000,
//           points: 9, level_dBm: -10, dwell_ms: 200, band: Auto, gain_state: Low,
//           iq_swap: Auto, mod: false, rf_off_at_end: false}

// The output request as Output Control holds it.
struct SetupOutput {
    double frequency_Hz = 0.0;
    double level_dBm = 0.0;
    std::string band = "Auto";  // "Auto" or a band's name
    std::string gain_state = "Low";
    std::string iq_swap = "Auto";  // "Auto", "On" or "Off"
    bool mod = false;
};

// The sweep's fields as the Sweep tab holds them (a field left empty there has no value).
struct SetupSweep {
    std::optional<double> start_Hz;
    std::optional<double> stop_Hz;
    bool by_step = true;
    std::optional<double> step_Hz;
    int points = 2;
    std::optional<double> level_dBm;
    int dwell_ms = 0;
    std::string band = "Auto";
    std::string gain_state = "Low";
    std::string iq_swap = "Auto";
    bool mod = false;
    bool rf_off_at_end = false;
};

struct BenchSetup {
    // Each "HOST", "HOST:PORT" or "[IPv6]:PORT" (parse_host_port()).
    std::optional<std::string> if_address;
    std::optional<std::string> lo_address;
    std::optional<std::string> xmu_address;
    // The optional power sensor on the converter's output.
    std::optional<std::string> sensor_address;
    // Touchstone files, each a path as the reader found it (a relative one made absolute
    // against the set-up file's folder).
    std::optional<std::string> if_cable;
    std::optional<std::string> lo_cable;
    std::optional<std::string> out_cable;
    // The output correction measured on this bench (OutputCorrection's file), a path as the
    // cable files'.
    std::optional<std::string> output_correction;
    std::optional<SetupOutput> output;
    std::optional<SetupSweep> sweep;

    friend bool operator==(const BenchSetup& a, const BenchSetup& b);
};

bool operator==(const SetupOutput& a, const SetupOutput& b);
bool operator==(const SetupSweep& a, const SetupSweep& b);

// One address of a set-up: its key in the file, the instrument it belongs to as messages name
// it, and its member. The list holds every address in the file's order, so that a further
// instrument's address joins the reader and the writer in one line.
struct SetupAddressKey {
    const char* key;         // "if_ip_address"
    const char* instrument;  // "IF"
    std::optional<std::string> BenchSetup::*address;
};
const std::vector<SetupAddressKey>& setup_address_keys();

// The same for the cable files ("if_cable_file", "IF").
struct SetupCableKey {
    const char* key;
    const char* instrument;
    std::optional<std::string> BenchSetup::*file;
};
const std::vector<SetupCableKey>& setup_cable_keys();

// Reads and checks the whole set-up: the YAML, every key known and every value of its kind,
// each address an address, each cable file a Touchstone file that loads, the output correction
// a file that loads as one. Throws
// SetupFileError on the first fault; nothing is given back of a file with one.
BenchSetup read_setup_file(const std::string& path);
// The same from text; `name` names the file in errors and `folder` is where relative cable
// paths lead.
BenchSetup read_setup_text(const std::string& text, const std::string& name,
                           const std::string& folder);

// The set-up as the file's text; SetupFileError when a text in it cannot be written (one that
// is not UTF-8).
std::string setup_text(const BenchSetup& setup);
// Writes the file whole (the old one stays whole until the new one is complete); throws
// SetupFileError when it cannot be written.
void write_setup_file(const std::string& path, const BenchSetup& setup);
