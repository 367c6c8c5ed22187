#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "instrument/generic_instrument.h"

// SCPI driver of a power sensor (or a power meter with its sensor) on a network port: the
// common power-meter commands, so any sensor that answers them will do. Every call is exactly
// one exchange; nothing is cached and nothing is caught.
//
// A reading is refused rather than guessed: an answer that is no number, NaN, infinity or the
// SCPI overload and "not a number" codes (9.9E37, 9.91E37) fail with ParseError naming the
// answer.
class PowerSensor : public GenericInstrument {
  public:
    PowerSensor() : GenericInstrument(InstrumentKind::Sensor) {}

    // "UNIT:POW DBM" and "INIT:CONT OFF": readings in dBm, one measurement per READ?.
    void prepare();
    // "SENS:FREQ <Hz>": the frequency whose calibration factor the sensor applies.
    void set_frequency_Hz(double frequency_Hz);
    // "READ?": one measurement in dBm.
    double read_dBm();
    // "SENS:AVER:COUN <n>".
    void set_averages(int count);
    // "CAL:ZERO:AUTO ONCE", then "*OPC?" within `timeout_ms`: zeroes the sensor (with no
    // power at its input).
    void zero(int timeout_ms);
};

// Reads a sensor's answer to READ? as a level in dBm; ParseError for the answers above.
double sensor_reading_dBm(std::string_view answer);
