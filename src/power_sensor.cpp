/*
 * Turns a sensor's READ? answer into dBm, refusing anything that is not a measurement, and sends
 * the SCPI commands of each sensor operation.
 */
#include "power_sensor.h"

#include <cmath>

#include "errors.h"
#include "number_text.h"

namespace {
// Values SCPI instruments give instead of a measurement: overload (9.9E37) and "not a
// number" (9.91E37). No real level comes near them.
constexpr double kScpiOverload = 9.9e37;
}  // namespace

double sensor_reading_dBm(std::string_view answer) {
    const auto value = parse_double(answer);
    if (!value) throw ParseError("the sensor's reading is not a number: " + quoted_excerpt(answer));
    // NaN is checked on its own because it would slip past the range test below: every comparison
    // with NaN is false.
    if (std::isnan(*value))
        throw ParseError("the sensor's reading is not a number: " + quoted_excerpt(answer));
    // The 0.999 factor catches both codes and their negatives even when the answer is rounded:
    // 9.9E37 and 9.91E37 both lie at or above 9.89E37.
    if (std::abs(*value) >= kScpiOverload * 0.999)
        throw ParseError("the sensor gave no measurement (" + quoted_excerpt(answer) +
                         "): it is over its range or could not measure");
    if (!std::isfinite(*value))
        throw ParseError("the sensor's reading is not finite: " + quoted_excerpt(answer));
    return *value;
}

void PowerSensor::prepare() {
    write("UNIT:POW DBM");
    write("INIT:CONT OFF");
}

void PowerSensor::set_frequency_Hz(double frequency_Hz) {
    write("SENS:FREQ " + number_text(frequency_Hz));
}

double PowerSensor::read_dBm() {
    return sensor_reading_dBm(query("READ?"));
}

void PowerSensor::set_averages(int count) {
    write("SENS:AVER:COUN " + std::to_string(count));
}

void PowerSensor::zero(int timeout_ms) {
    write("CAL:ZERO:AUTO ONCE");
    pause(timeout_ms);
}
