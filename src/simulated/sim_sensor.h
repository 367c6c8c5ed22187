#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "simulated/sim_instrument.h"

class Bands;
class GainCorrections;
class TouchstoneFile;

namespace simulated {

class Generator;
class XMU;

// How far the simulated converter's true gain and the path to the sensor stray from what the
// factory data say. The true gain is the factory gain at the output frequency, band, gain state
// and ambient temperature, plus a smooth ripple over frequency of peak `gain_error_dB` and
// `gain_drift_dB_per_C` for each degree of ambient temperature above 25 °C.
struct OutputDeviation {
    double gain_error_dB = 0.0;
    double gain_drift_dB_per_C = 0.0;
    // The cable between the converter's output and the sensor; none: a direct connection.
    std::shared_ptr<const TouchstoneFile> output_cable;
    // The standard deviation of the sensor's reading, dB (a fixed seed: runs repeat).
    double sensor_noise_dB = 0.0;
};

// What arrives at the sensor from the simulated instruments: the IF generator's level through
// the converter's true gain and the output cable, while both generators' RF is on and the
// converter's band and the generators' frequencies make an output inside a band of the
// factory data's table. The tables come from the simulated converter's factory data
// (xmu_parameters()) at the first reading.
//
// It reads the instruments through their snapshot accessors, so they may be busy with their
// own links on other threads; readers on several threads take turns.
class BenchOutput {
  public:
    using GeneratorLookup = std::function<std::shared_ptr<const Generator>()>;
    using XmuLookup = std::function<std::shared_ptr<const XMU>()>;

    // The instruments are looked up at every reading (none: that instrument is missing).
    BenchOutput(GeneratorLookup if_generator, GeneratorLookup lo_generator, XmuLookup xmu,
                OutputDeviation deviation);
    ~BenchOutput();

    // What comes out at one moment, from one look at the instruments: the frequency at the
    // converter's output (none while there is no output) and the level at the sensor, dBm,
    // before the sensor's own errors (none while RF is off or there is no output).
    struct State {
        std::optional<double> frequency_Hz;
        std::optional<double> level_dBm;
    };
    State state();
    std::optional<double> output_frequency_Hz() { return state().frequency_Hz; }
    std::optional<double> level_dBm() { return state().level_dBm; }
    // The converter's true gain at `frequency_Hz`, as the deviation makes it.
    double true_gain_dB(double frequency_Hz, const std::string& band_scpi,
                        const std::string& gain_state_scpi, double ambient_C);
    const OutputDeviation& deviation() const { return deviation_; }

  private:
    struct Tables;
    const Tables& tables();
    double gain_dB(double frequency_Hz, const std::string& band_scpi,
                   const std::string& gain_state_scpi, double ambient_C);

    GeneratorLookup if_generator_;
    GeneratorLookup lo_generator_;
    XmuLookup xmu_;
    const OutputDeviation deviation_;
    std::mutex mutex_;  // guards the tables (their lookups keep caches) and the readings
    std::unique_ptr<Tables> tables_;
};

// A simulated power sensor on the converter's output. It answers the common power-meter
// commands: "UNIT:POW DBM|W", "SENS:FREQ <Hz>" (the calibration factor's frequency),
// "INIT:CONT ON|OFF", "INIT[:IMM]", "READ?", "FETC?", "MEAS?", "SENS:AVER:COUN <n>" (a whole
// number), "CAL:ZERO:AUTO ONCE".
//
// Its reading is the level the bench output gives, plus noise; with RF off, or below it, it
// reads its floor, kFloor_dBm. A reading at a calibration frequency other than the output's
// errs by kCalibrationSlope_dB_per_GHz for each GHz between them, as a wrong calibration factor
// would.
class Sensor : public Instrument {
  public:
    static constexpr double kFloor_dBm = -70.0;
    static constexpr double kCalibrationSlope_dB_per_GHz = 0.02;
    static constexpr double kDefaultFrequency_Hz = 1e9;

    explicit Sensor(std::shared_ptr<BenchOutput> output);

    double frequency_Hz() const { return frequency_Hz_; }
    // One reading, dBm, as READ? gives it.
    double reading_dBm();

  protected:
    void reset_settings() override;

  private:
    std::shared_ptr<BenchOutput> output_;
    // The command table keeps references to its ranges.
    const std::optional<Range> frequency_range_Hz_ = Range{1e6, 1.1e11};
    const std::optional<Range> averages_range_ = Range{1, 1024};
    double frequency_Hz_ = kDefaultFrequency_Hz;
    double averages_ = 1;
    bool continuous_ = true;
    bool watts_ = false;
    std::mt19937 noise_{20261217u};
};

}  // namespace simulated
