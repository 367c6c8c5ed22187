/*
 * Models what the bench puts out and how a power sensor reads it. BenchOutput looks up the IF
 * generator, the LO generator and the converter, copies their states, picks the band and output
 * frequency, and adds factory gain, deviation ripple, temperature drift and output-cable loss to
 * the IF level. The factory tables load on first use and, like the gain computation, are guarded
 * by mutex_. Sensor is an Instrument whose READ?, FETCh? and MEASure? answer that level as the
 * sensor sees it.
 */
#include "simulated/sim_sensor.h"

#include <cmath>

#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "factory_cal_file/gain_corrections.h"
#include "names.h"
#include "number_text.h"
#include "simulated/parameters.h"
#include "simulated/sim_generator.h"
#include "simulated/sim_xmu.h"
#include "touchstone_file.h"

namespace simulated {

namespace {
// The ripple's period over output frequency: smooth enough to be followed between points a
// few hundred megahertz apart, as a real converter's gain is.
constexpr double kRipplePeriod_Hz = 6e9;
// The ambient temperature at which drift is zero.
constexpr double kReferenceAmbient_C = 25.0;
}  // namespace

struct BenchOutput::Tables {
    std::unique_ptr<Bands> bands;
    std::unique_ptr<GainCorrections> gain;
};

BenchOutput::BenchOutput(GeneratorLookup if_generator, GeneratorLookup lo_generator, XmuLookup xmu,
                         OutputDeviation deviation)
    : if_generator_(std::move(if_generator)),
      lo_generator_(std::move(lo_generator)),
      xmu_(std::move(xmu)),
      deviation_(std::move(deviation)) {}

BenchOutput::~BenchOutput() = default;

// Loads the factory calibration once, on first use; callers must hold mutex_.
const BenchOutput::Tables& BenchOutput::tables() {
    if (!tables_) {
        const XmuParameters& p = xmu_parameters();
        FactoryTables factory =
            factory_tables(FactoryCalFile(std::to_string(p.serial_no), p.factory_cal));
        tables_ = std::make_unique<Tables>();
        tables_->bands = std::move(factory.bands);
        tables_->gain = std::move(factory.gain_corrections);
    }
    return *tables_;
}

BenchOutput::State BenchOutput::state() {
    // One look at each instrument: what follows is computed from copies.
    const std::shared_ptr<const Generator> if_generator = if_generator_();
    const std::shared_ptr<const Generator> lo_generator = lo_generator_();
    const std::shared_ptr<const XMU> xmu = xmu_();
    // If any instrument is gone, the state is empty, with neither frequency nor level.
    if (!if_generator || !lo_generator || !xmu) return {};
    // Each signal() takes its own instrument's lock; they are not read together under one lock.
    const Generator::Signal if_signal = if_generator->signal();
    const Generator::Signal lo_signal = lo_generator->signal();
    const XMU::Path path = xmu->path();

    // Taken only after the copies, so this mutex is never held while an instrument's lock is
    // waited on.
    const std::lock_guard<std::mutex> lock(mutex_);
    const Bands& bands = *tables().bands;
    State state;
    // The band whose range holds the output, among those the converter's band selects.
    for (const std::string& name : bands.names()) {
        const BandDefinition& band = bands.definition(name);
        if (!same_name(scpi_command_from(band), path.band)) continue;
        const double frequency_Hz = bands.calculate_output_frequency_Hz(
            name, lo_signal.frequency_Hz, if_signal.frequency_Hz);
        if (frequency_Hz >= band.rf_min_frequency_Hz() &&
            frequency_Hz <= band.rf_max_frequency_Hz()) {
            state.frequency_Hz = frequency_Hz;
            break;
        }
    }
    // The frequency can be known while the level is not: with either generator off there is no
    // level.
    if (!state.frequency_Hz || !if_signal.on || !lo_signal.on) return state;
    double level = if_signal.power_dBm;
    try {
        level += gain_dB(*state.frequency_Hz, path.band, path.gain_state,
                         xmu_parameters().ambient_temp_C);
    } catch (const MissingKeyError&) {
        return state;  // no gain records for this band and gain state: nothing comes out
    }
    // The output cable's transmission at the output frequency is added when a cable is given.
    if (deviation_.output_cable) level += deviation_.output_cable->s21_dB(*state.frequency_Hz);
    state.level_dBm = level;
    return state;
}

// The locking entry point for callers outside the class; gain_dB() assumes mutex_ is already held.
double BenchOutput::true_gain_dB(double frequency_Hz, const std::string& band_scpi,
                                 const std::string& gain_state_scpi, double ambient_C) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return gain_dB(frequency_Hz, band_scpi, gain_state_scpi, ambient_C);
}

double BenchOutput::gain_dB(double frequency_Hz, const std::string& band_scpi,
                            const std::string& gain_state_scpi, double ambient_C) {
    const Tables& t = tables();
    // Without gain corrections the factory part is 0 dB.
    const double factory =
        t.gain ? t.gain->s21_dB(frequency_Hz, band_scpi, gain_state_scpi, ambient_C) : 0.0;
    // A sine of amplitude gain_error_dB with a 6 GHz period, shifted 0.7 rad, so at 0 Hz it gives
    // about 0.64 times the amplitude.
    const double ripple =
        deviation_.gain_error_dB * std::sin(2.0 * M_PI * frequency_Hz / kRipplePeriod_Hz + 0.7);
    // At a drift of 0.02 dB per °C and an ambient of 35 °C, this adds 0.2 dB.
    const double drift = deviation_.gain_drift_dB_per_C * (ambient_C - kReferenceAmbient_C);
    return factory + ripple + drift;
}

Sensor::Sensor(std::shared_ptr<BenchOutput> output) : output_(std::move(output)) {
    identity_ = "Koravel,PWS100,900017,1.0.2";
    options_ = "";
    Command unit("UNIT:POWer");
    unit.set = [this](const ProgramUnit& u) {
        // Any parameter other than DBM or W is -222, and then the unit stays as it was.
        watts_ = choice_value(single_parameter(u), {"DBM", "W"}) == "W";
    };
    unit.query = [this](const ProgramUnit& u) {
        no_parameters(u);
        return text(watts_ ? "W" : "DBM");
    };
    Command zero("CALibration:ZERO:AUTO");
    // ONCE is checked and nothing else happens; there is no query form.
    zero.set = [](const ProgramUnit& u) { choice_value(single_parameter(u), {"ONCE"}); };
    auto measurement = [this](const char* header) {
        return reading(header, [this] {
            const double level = reading_dBm();
            // In watts the level is converted from dBm, so 0 dBm answers 0.001.
            return text(number_text(watts_ ? std::pow(10.0, (level - 30.0) / 10.0) : level));
        });
    };
    add_commands({
        unit,
        quantity("[SENSe]:FREQuency[:CW]", frequency_Hz_, ScpiUnit::hertz, frequency_range_Hz_,
                 kDefaultFrequency_Hz),
        flag("INITiate:CONTinuous", continuous_),
        // A reading is always at hand: a triggered measurement is one FETCh? reads at once.
        action("INITiate[:IMMediate]", true, [] {}),
        count("[SENSe]:AVERage:COUNt", averages_, averages_range_, 1),
        zero,
        measurement("READ"),
        measurement("FETCh"),
        measurement("MEASure"),
    });
}

double Sensor::reading_dBm() {
    const BenchOutput::State output = output_->state();
    // With no level, or a level at or below the floor, the reading is the floor, and no noise is
    // added.
    if (!output.level_dBm || *output.level_dBm <= kFloor_dBm) return kFloor_dBm;
    double reading = *output.level_dBm;
    if (output.frequency_Hz)
        reading += kCalibrationSlope_dB_per_GHz * (frequency_Hz_ - *output.frequency_Hz) / 1e9;
    if (const double sigma = output_->deviation().sensor_noise_dB; sigma > 0.0)
        reading += std::normal_distribution<double>(0.0, sigma / std::sqrt(averages_))(noise_);
    // Noise cannot push the reading below the floor.
    return std::max(reading, kFloor_dBm);
}

void Sensor::reset_settings() {
    frequency_Hz_ = kDefaultFrequency_Hz;
    averages_ = 1;
    // After a reset the sensor measures continuously.
    continuous_ = true;
    watts_ = false;
}

}  // namespace simulated
