#pragma once

#include <QByteArray>
#include <string>

#include "instrument/generic_instrument.h"

// The model the converter names in its identity.
inline constexpr char kXmuModel[] = "XMU100A";

// True when `identity` ("maker,model,...") names kXmuModel as its model: its second field,
// trimmed, in any letter case. An identity without a second field names no model.
bool identifies_as_xmu(const std::string& identity);

// SCPI driver of the XMU up-converter. Every accessor is exactly one exchange (the board
// accessors none); nothing is cached and nothing is caught. Identity fields come from
// "*IDN?" split at every comma and trimmed; a missing field fails with ParseError.
class XMU : public GenericInstrument {
  public:
    XMU() : GenericInstrument(InstrumentKind::Converter) {}

    std::string model();             // second identity field
    std::string serial_no();         // second-to-last identity field
    std::string firmware_version();  // last identity field

    double ambient_temperature_C();        // "MEAS:TEMP3?"
    double input_module_temperature_C();   // "MEAS:TEMP2?"
    double output_module_temperature_C();  // "MEAS:TEMP1?"

    // The band's SCPI word, passed through unchanged when written, trimmed when read.
    std::string band();
    void set_band(const std::string& band);
    // "HI" or "LO", passed through like the band.
    std::string gain_state();
    void set_gain_state(const std::string& gain_state);

    // "0b" and one character per output, output 1 first; "1" is a closed output.
    std::string aux_out();
    // One "ROUT:CLOS i" / "ROUT:OPEN i" per character after an optional "0b".
    void set_aux_out(const std::string& bits);

    QByteArray factory_cal_data();
    void set_factory_cal_data(const QByteArray& data);
    QByteArray user_cal_data();
    void set_user_cal_data(const QByteArray& data);

    // Board details: empty, the instrument is not asked.
    std::string input_module_part_no() const { return {}; }
    std::string input_module_serial_no() const { return {}; }
    std::string input_module_rev() const { return {}; }
    std::string output_module_part_no() const { return {}; }
    std::string output_module_serial_no() const { return {}; }
    std::string output_module_rev() const { return {}; }
    std::string interface_board_part_no() const { return {}; }
    std::string interface_board_serial_no() const { return {}; }
    std::string interface_board_rev() const { return {}; }
    std::string motherboard_part_no() const { return {}; }
    std::string motherboard_serial_no() const { return {}; }
    std::string motherboard_rev() const { return {}; }

  private:
    double temperature(const char* command);
    QByteArray read_cal(const char* command);
    void write_cal(const char* command, const QByteArray& data);
};
