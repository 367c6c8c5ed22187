// The debug mode's bench in this process: the simulated instruments that start-up installs, a
// power sensor among them that reads what the IF and LO generators and the converter make,
// reached through the model on the instruments' own threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "bench_connection.h"
#include "command_line.h"
#include "generator.h"
#include "instrument/exchange_threads.h"
#include "instrument/transport_factory.h"
#include "model.h"
#include "output_planner.h"
#include "power_sensor.h"
#include "simulated/parameters.h"
#include "simulated/sim_sensor.h"
#include "simulated/simulated_transport.h"
#include "support/qt_app.h"
#include "support/temp_home.h"

namespace {

constexpr double kFloor_dBm = simulated::Sensor::kFloor_dBm;

// A model with an exchange thread per instrument, connected (the sensor included) to the debug
// bench installed as start-up installs it; the factory and the converter's parameters are put
// back afterwards.
class DebugBench : public ::testing::Test {
  protected:
    DebugBench() : saved_parameters_(simulated::xmu_parameters()) {
        ensure_core_application();
        model_.set_connect_trace(false);
        model_.use_exchange_threads(ExchangeWaiter{});
    }
    ~DebugBench() override { simulated::xmu_parameters() = saved_parameters_; }

    void connect(const CommandLineSettings& settings = CommandLineSettings()) {
        install_simulated_bench(settings);
        const auto failure =
            connect_bench(model_, {"simulated-if", "simulated-lo", "simulated-xmu"});
        ASSERT_FALSE(failure) << failure->message;
        const auto sensor = connect_power_sensor(model_, "simulated-sensor");
        ASSERT_FALSE(sensor) << sensor->message << " " << sensor->reason;
    }

    // The middle of the table's first band.
    double mid_band_Hz() const {
        const Bands& bands = *model_.bands();
        const BandDefinition& band = bands.definition(bands.names().front());
        return (band.rf_min_frequency_Hz() + band.rf_max_frequency_Hz()) / 2;
    }

    OutputPlan apply(double frequency_Hz, double power_dBm, const std::string& gain_state) {
        OutputRequest request;
        request.frequency_Hz = frequency_Hz;
        request.power_dBm = power_dBm;
        request.gain_state = gain_state;
        const OutputVerdict verdict = plan_output(model_, request);
        if (const auto* refusal = std::get_if<Refusal>(&verdict)) {
            ADD_FAILURE() << refusal->message << " at " << frequency_Hz;
            return {};
        }
        return apply_output(model_, std::get<OutputPlan>(verdict));
    }

    TempHome home_;
    ScopedTransportFactory restore_{transport_factory()};
    simulated::XmuParameters saved_parameters_;
    Model model_;
};

// Every band, both gain states: the sensor reads the level the plan was made for.
TEST_F(DebugBench, TheSensorReadsThePlannedLevelInEveryBand) {
    connect();
    const Bands& bands = *model_.bands();
    ASSERT_FALSE(bands.names().empty());
    for (const std::string& name : bands.names()) {
        const BandDefinition& band = bands.definition(name);
        const double frequency_Hz = (band.rf_min_frequency_Hz() + band.rf_max_frequency_Hz()) / 2;
        for (const char* gain_state : {"Low", "High"}) {
            const OutputPlan plan = apply(frequency_Hz, -12.5, gain_state);
            EXPECT_EQ(plan.band, name);
            EXPECT_NEAR(model_.sensor_reading_dBm(frequency_Hz), -12.5, 0.01)
                << "band " << name << ", " << gain_state;
        }
    }
}

// With --gain-error-db the converter's true gain strays from its factory data: the open-loop
// output misses the planned level by the ripple, never by more than its peak.
TEST_F(DebugBench, AGainErrorMovesTheReadingsByItsRipple) {
    CommandLineSettings settings;
    settings.gain_error_db = 1.0;
    connect(settings);
    const Bands& bands = *model_.bands();
    double largest_dB = 0.0;
    for (const std::string& name : bands.names()) {
        const BandDefinition& band = bands.definition(name);
        for (const double fraction : {0.25, 0.75}) {
            const double frequency_Hz =
                band.rf_min_frequency_Hz() +
                fraction * (band.rf_max_frequency_Hz() - band.rf_min_frequency_Hz());
            apply(frequency_Hz, -12.5, "Low");
            const double off_dB = std::abs(model_.sensor_reading_dBm(frequency_Hz) + 12.5);
            EXPECT_LE(off_dB, 1.01) << frequency_Hz;
            largest_dB = std::max(largest_dB, off_dB);
        }
    }
    EXPECT_GT(largest_dB, 0.5);
}

// The sensor follows each generator in its own role: only both RF on make an output, and the
// level is the IF generator's (the LO's differs), at the frequency both make together.
struct RfCase {
    const char* name;
    bool if_on;
    bool lo_on;
    bool output;  // the planned level; otherwise the floor
};

void PrintTo(const RfCase& c, std::ostream* os) {
    *os << c.name;
}

class DebugBenchRf : public DebugBench, public ::testing::WithParamInterface<RfCase> {};

TEST_P(DebugBenchRf, TheSensorReadsTheLevelOnlyWithBothGeneratorsOn) {
    const RfCase& c = GetParam();
    connect();
    const double frequency_Hz = mid_band_Hz();
    const OutputPlan plan = apply(frequency_Hz, -8.0, "Low");
    ASSERT_NE(plan.if_generator_power_dBm, plan.lo_generator_power_dBm.as_double());
    ASSERT_NE(plan.if_frequency_Hz, plan.lo_frequency_Hz);
    model_.set_if_on(c.if_on);
    model_.set_lo_on(c.lo_on);
    EXPECT_NEAR(model_.sensor_reading_dBm(frequency_Hz), c.output ? -8.0 : kFloor_dBm, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Generators, DebugBenchRf,
                         ::testing::Values(RfCase{"both_on", true, true, true},
                                           RfCase{"if_only", true, false, false},
                                           RfCase{"lo_only", false, true, false},
                                           RfCase{"both_off", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A link made again for a role replaces the instrument the sensor follows: the IF generator
// connected anew starts with RF off, so the output is gone until it is applied again.
TEST_F(DebugBench, TheSensorFollowsTheLatestLinkOfEachRole) {
    connect();
    const double frequency_Hz = mid_band_Hz();
    apply(frequency_Hz, -15.0, "Low");
    ASSERT_NEAR(model_.sensor_reading_dBm(frequency_Hz), -15.0, 0.01);
    ASSERT_TRUE(model_.connect_if("simulated-if"));
    EXPECT_EQ(model_.sensor_reading_dBm(frequency_Hz), kFloor_dBm);
    apply(frequency_Hz, -15.0, "Low");
    EXPECT_NEAR(model_.sensor_reading_dBm(frequency_Hz), -15.0, 0.01);
}

// The sensor reads on its thread while the IF generator's level changes on its own, at the same
// time: each reading is whole, one of the two levels.
TEST_F(DebugBench, ReadingsWhileTheIfLevelChangesAreOneLevelOrTheOther) {
    connect();
    const double frequency_Hz = mid_band_Hz();
    const OutputPlan plan = apply(frequency_Hz, -10.0, "Low");
    Generator& if_generator = *model_.if_instr();
    PowerSensor& sensor = *model_.sensor_instr();
    std::vector<double> readings;
    std::vector<std::function<void()>> jobs(4);
    jobs[0] = [&] {
        for (int i = 0; i < 200; ++i)
            if_generator.set_power_dBm(plan.if_generator_power_dBm + (i % 2 == 0 ? 1.0 : 0.0));
    };
    jobs[3] = [&] {
        sensor.set_frequency_Hz(frequency_Hz);
        for (int i = 0; i < 200; ++i) readings.push_back(sensor.read_dBm());
    };
    model_.exchange_threads()->run_together(jobs);
    ASSERT_EQ(readings.size(), 200u);
    for (const double reading : readings)
        EXPECT_TRUE(std::abs(reading + 10.0) < 0.01 || std::abs(reading + 9.0) < 0.01) << reading;
}

// A sensor link of its own, outside any bench, reads the floor.
TEST(SimulatedSensor, OnNoBenchReadsItsFloor) {
    TempHome home;
    ensure_core_application();
    const ScopedTransportFactory factory(simulated::simulated_transport_factory());
    Model model;
    model.set_connect_trace(false);
    ASSERT_FALSE(connect_power_sensor(model, "simulated-sensor"));
    EXPECT_EQ(model.sensor_reading_dBm(28e9), kFloor_dBm);
}

}  // namespace
