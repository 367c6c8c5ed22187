#pragma once

#include <optional>
#include <string>

#include "bands/number.h"
#include "instrument/vsg.h"

// SCPI driver of a signal generator (IF and LO source). Every accessor is exactly one
// exchange; nothing is cached and nothing is caught. Booleans go out as "1"/"0" and read as
// "1"/"0" (or ON/OFF) after trimming. An answer that does not read as its kind fails with
// ParseError.
class Generator : public Vsg {
  public:
    Generator() : Vsg(InstrumentKind::Generator) {}

    bool on();
    void set_on(bool on);
    // "OUTP:STAT 0" sent at once, even while an answer is still owed (see write_now()).
    void switch_off_now();
    bool modulation();
    void set_modulation(bool on);
    bool iq_swap();
    void set_iq_swap(bool on);
    // Adjusts the IQ modulator at the current frequency; true when the generator reports success.
    bool adjust_iq_modulator_current_frequency();

    double frequency_Hz();
    void set_frequency_Hz(double frequency_Hz);
    double power_dBm();
    // An integer Number goes out as plain digits ("-10"), a double as number text ("-10.0").
    void set_power_dBm(const Number& power_dBm);
    double pep_dBm();

    bool compensate_absolute_level();
    void set_compensate_absolute_level(bool on);
    // No value when the generator answers with nothing.
    std::optional<double> absolute_level_correction();

    // Copies a local file into "/var/user" and goes back to the folder it found.
    void upload_user_file(const std::string& filename);

  private:
    bool query_bool(const std::string& command);
    double query_double(const std::string& command);
};

// Reads an instrument's boolean answer: "1" or "ON" is true, "0" or "OFF" false (after trimming,
// any letter case); anything else is a ParseError: garbage is never read as "off".
bool scpi_bool(std::string_view answer);
// Reads an instrument's numeric answer; ParseError naming `what` when it is not a number.
double scpi_double(std::string_view answer, const std::string& what);
