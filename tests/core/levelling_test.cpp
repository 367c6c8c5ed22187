// Levelling the converter's output with a power sensor, against xmu-bench-sim over TCP: a
// converter whose true gain strays from its factory data, and a sensor that reads what it
// makes; against scripted sensors that answer what a real one may; and through the fault
// bench's proxies, which witness the order of every message.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "bench_action.h"
#include "bench_connection.h"
#include "errors.h"
#include "levelling.h"
#include "model.h"
#include "output_planner.h"
#include "support/bench_sim_process.h"
#include "support/fault_bench.h"
#include "support/qt_app.h"
#include "support/scripted_server.h"
#include "support/temp_home.h"
#include "sweep.h"

namespace {

std::unique_ptr<Model> connected_model(const BenchSimProcess& bench, int sensor_port) {
    auto model =
        std::make_unique<Model>(bench.if_port(), bench.lo_port(), bench.xmu_port(), sensor_port);
    model->set_connect_trace(false);
    model->set_link_timeout_ms(2000);
    const auto failure = connect_bench(*model, {"127.0.0.1", "127.0.0.1", "127.0.0.1"});
    EXPECT_FALSE(failure) << (failure ? failure->message : "");
    const auto sensor = connect_power_sensor(*model, "127.0.0.1");
    EXPECT_FALSE(sensor) << (sensor ? sensor->message + " " + sensor->reason : "");
    return model;
}

OutputPlan planned(Model& model, double frequency_Hz, double power_dBm) {
    OutputRequest request;
    request.frequency_Hz = frequency_Hz;
    request.power_dBm = power_dBm;
    OutputVerdict verdict = plan_output(model, request);
    if (const auto* refusal = std::get_if<Refusal>(&verdict))
        ADD_FAILURE() << refusal->message << " at " << frequency_Hz;
    return std::get<OutputPlan>(verdict);
}

// Output frequencies spread over every band of the table, `count` in all.
std::vector<double> frequencies_across_bands(const Bands& bands, std::size_t count) {
    const std::vector<std::string> names = bands.names();
    std::vector<double> frequencies;
    for (std::size_t i = 0; i < count; ++i) {
        const BandDefinition& band = bands.definition(names[i % names.size()]);
        const std::size_t per_band = (count + names.size() - 1) / names.size();
        const double fraction = (double(i / names.size()) + 0.5) / double(per_band);
        frequencies.push_back(band.rf_min_frequency_Hz() +
                              fraction * (band.rf_max_frequency_Hz() - band.rf_min_frequency_Hz()));
    }
    return frequencies;
}

class LevellingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ensure_core_application();
        bench_ = std::make_unique<BenchSimProcess>(
            QStringList{"--sensor-port", "0", "--gain-error-db", "1"});
    }
    static void TearDownTestSuite() { bench_.reset(); }

    TempHome home;
    static std::unique_ptr<BenchSimProcess> bench_;
};
std::unique_ptr<BenchSimProcess> LevellingTest::bench_;

TEST_F(LevellingTest, LevelledOutputReadsWithinTheToleranceAcrossEveryBand) {
    auto model = connected_model(*bench_, bench_->sensor_port());
    double worst_open_loop_dB = 0.0;
    for (const double frequency_Hz : frequencies_across_bands(model->band_table(), 30)) {
        SCOPED_TRACE(frequency_Hz);
        const OutputPlan plan = planned(*model, frequency_Hz, -10.0);
        // Open loop: the factory gain's estimate, as the sensor reads it.
        run_action(*model, "Apply", [&] { apply_output(*model, plan); });
        worst_open_loop_dB = std::max(worst_open_loop_dB,
                                      std::abs(model->sensor_reading_dBm(frequency_Hz) - (-10.0)));

        LevellingResult levelled;
        run_action(*model, "Apply",
                   [&] { levelled = level_output(*model, plan, LevellingSettings{}); });
        EXPECT_LE(std::abs(levelled.residual_dB), 0.05);
        EXPECT_LE(levelled.steps.size(), 4u);
        EXPECT_EQ(levelled.steps.front().if_offset_dB, -2.0);
        // The first step is below the request: the output never overshoots.
        EXPECT_LT(levelled.steps.front().measured_dBm, -10.0);
        // Read again, apart from the levelling.
        EXPECT_NEAR(model->sensor_reading_dBm(frequency_Hz), -10.0, 0.05);
        // The correction found is the IF level's move from the open-loop plan.
        EXPECT_NEAR(levelled.plan.if_generator_power_dBm,
                    plan.if_generator_power_dBm + levelled.plan.if_offset_dB, 1e-9);
    }
    // The deviation is there to be found: the open loop errs by up to about 1 dB.
    EXPECT_GT(worst_open_loop_dB, 0.7);
    EXPECT_LT(worst_open_loop_dB, 1.1);
}

TEST_F(LevellingTest, ACorrectionFilledWithTheSensorHoldsTheOpenLoopBetweenItsPoints) {
    auto model = connected_model(*bench_, bench_->sensor_port());
    const Bands& bands = model->band_table();
    std::vector<double> grid;
    for (double f = bands.minimum_output_frequency_Hz(); f <= bands.maximum_output_frequency_Hz();
         f += 0.5e9)
        grid.push_back(f);
    std::vector<std::size_t> measured;
    MeasuredCorrection filled;
    CorrectionProgress progress;
    progress.point_done = [&](std::size_t index, const LevellingResult&) {
        measured.push_back(index);
    };
    ASSERT_FALSE(measure_output_correction(*model, OutputRequest{}, grid, -10.0,
                                           LevellingSettings{}, filled, progress));
    // Points in the gaps between bands are skipped; every other one is measured.
    EXPECT_EQ(measured.size() + filled.skipped_Hz.size(), grid.size());
    for (const double f : filled.skipped_Hz) EXPECT_FALSE(bands.find_band_by_output_frequency(f));
    EXPECT_EQ(filled.correction.origin().sensor, model->sensor_identity());
    EXPECT_EQ(filled.correction.origin().xmu_serial_no, "101026");
    // RF is off at the end.
    EXPECT_FALSE(model->if_on());

    model->set_output_correction(filled.correction);
    double worst_dB = 0.0;
    for (std::size_t i = 0; i + 1 < grid.size(); ++i) {
        const double between_Hz = grid[i] + 0.25e9;
        if (!bands.find_band_by_output_frequency(between_Hz) ||
            !bands.find_band_by_output_frequency(grid[i]) ||
            !bands.find_band_by_output_frequency(grid[i + 1]))
            continue;
        SCOPED_TRACE(between_Hz);
        const OutputPlan plan = planned(*model, between_Hz, -10.0);
        EXPECT_TRUE(plan.warnings.empty()) << plan.warnings.front();
        run_action(*model, "Apply", [&] { apply_output(*model, plan); });
        worst_dB = std::max(worst_dB, std::abs(model->sensor_reading_dBm(between_Hz) + 10.0));
    }
    EXPECT_LE(worst_dB, 0.1);
}

TEST_F(LevellingTest, ACorrectionMadeElsewhereIsWarnedAbout) {
    auto model = connected_model(*bench_, bench_->sensor_port());
    OutputCorrection correction;
    correction.add_point(21e9, 0.5);
    correction.add_point(22e9, 0.5);
    CorrectionOrigin origin;
    origin.xmu_serial_no = "99";
    origin.gain_state = "High";
    origin.cables.push_back({"out", "/lab/out.s2p", "abc"});
    correction.set_origin(origin);
    model->set_output_correction(correction);
    const OutputPlan plan = planned(*model, 23e9, -10.0);
    EXPECT_EQ(plan.if_offset_dB, 0.5);
    const std::vector<std::string> expected{
        "Output correction '' covers 21 GHz–22 GHz; used at 23 GHz (its 22 GHz value)",
        "Output correction '' was made on XMU serial number 99; this one is 101026",
        "Output correction '' was made in gain state High; used in Low",
        "Output correction '' was made with the output cable 'out.s2p'; none is loaded now"};
    EXPECT_EQ(plan.warnings, expected);
    // The open-loop plan a new correction is measured against does not use it.
    OutputRequest open_loop;
    open_loop.frequency_Hz = 23e9;
    open_loop.power_dBm = -10.0;
    open_loop.use_output_correction = false;
    const OutputVerdict verdict = plan_output(*model, open_loop);
    EXPECT_EQ(std::get<OutputPlan>(verdict).if_offset_dB, 0.0);
    EXPECT_TRUE(std::get<OutputPlan>(verdict).warnings.empty());
}

TEST_F(LevellingTest, AStepBeyondTheIfInputLimitStopsInTheSafeState) {
    auto model = connected_model(*bench_, bench_->sensor_port());
    // Where the true gain is below the factory's, an estimate just under the IF input limit
    // needs more than the limit once levelled.
    const double frequency_Hz = 28e9;
    const OutputPlan probe = planned(*model, frequency_Hz, -10.0);
    const double level = 17.8 + *probe.xmu_gain_dB;
    const OutputPlan plan = planned(*model, frequency_Hz, level);
    try {
        run_action(*model, "Apply", [&] { level_output(*model, plan, LevellingSettings{}); });
        FAIL() << "levelled beyond the IF input limit";
    } catch (const ActionBrokenOff& e) {
        EXPECT_TRUE(e.refused());
        EXPECT_NE(std::string(e.what()).find("Levelling stopped at step 2"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("IF In > 18 dBm"), std::string::npos) << e.what();
        EXPECT_TRUE(e.safe_state().confirmed());
    }
    EXPECT_FALSE(model->if_on());
    EXPECT_FALSE(model->lo_on());
}

// A sensor that answers every reading with the same text.
struct SensorCase {
    const char* name;
    QByteArray reading;
    const char* kind;  // failure_category() of the cause
    const char* says;
};

class ScriptedSensorTest : public LevellingTest,
                           public ::testing::WithParamInterface<SensorCase> {};

TEST_P(ScriptedSensorTest, RefusesAndLeavesTheBenchSafe) {
    ScriptedServer sensor;
    sensor.on("*IDN?", QByteArray("Other,PM1,7,2.0\n"));
    sensor.on("READ?", GetParam().reading + "\n");
    sensor.start();
    auto model = connected_model(*bench_, sensor.port());
    EXPECT_EQ(model->sensor_identity(), "Other,PM1,7,2.0");
    const OutputPlan plan = planned(*model, 28e9, -10.0);
    try {
        run_action(*model, "Apply", [&] { level_output(*model, plan, LevellingSettings{}); });
        FAIL() << "levelled with a sensor reading " << GetParam().reading.toStdString();
    } catch (const ActionBrokenOff& e) {
        EXPECT_EQ(e.category(), GetParam().kind) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
        EXPECT_TRUE(e.safe_state().confirmed()) << e.what();
    }
    EXPECT_FALSE(model->if_on());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ScriptedSensorTest,
    ::testing::Values(
        SensorCase{"floor", "-70.0", "levelling",
                   "the sensor reads -70 dBm: is it connected to the XMU output?"},
        SensorCase{"below_the_floor", "-85.2", "levelling", "is it connected to the XMU output?"},
        SensorCase{"not_following", "-12.5", "levelling",
                   "the sensor's reading does not follow the IF level"},
        SensorCase{"nan", "NAN", "unreadable-answer", "not a number"},
        SensorCase{"scpi_not_a_number", "9.91E37", "unreadable-answer", "no measurement"},
        SensorCase{"overload", "+9.9E+37", "unreadable-answer", "over its range"},
        SensorCase{"infinity", "inf", "unreadable-answer", "not"},
        SensorCase{"text", "OVLD", "unreadable-answer", "not a number"},
        SensorCase{"empty", "", "unreadable-answer", "not a number"}),
    [](const auto& info) { return std::string(info.param.name); });

// An action that reads the sensor, on a connected model.
struct ReadingAction {
    const char* name;
    std::function<void(Model&)> run;
};

class SensorReadsWhatWasReadBackTest : public ::testing::TestWithParam<ReadingAction> {
  protected:
    static void SetUpTestSuite() {
        ensure_core_application();
        bench_ = std::make_unique<FaultBench>();
    }
    static void TearDownTestSuite() { bench_.reset(); }

    TempHome home;
    static std::unique_ptr<FaultBench> bench_;
};
std::unique_ptr<FaultBench> SensorReadsWhatWasReadBackTest::bench_;

// Each instrument acts on its messages in its own time, and the sensor reads what they hold at
// that moment: a reading taken before the converter has switched its band, or before the IF
// generator has its new level, measures another output than the one sent. Every reading must
// come after each instrument written since the last one has answered a query sent after its
// last write. The proxies number the messages of all four links in the order they arrive, and
// the program waits for each answer, so the order is the same in every run.
TEST_P(SensorReadsWhatWasReadBackTest, EveryWriteIsReadBackBeforeTheSensorReads) {
    bench_->reset();
    bench_->plan().reset();
    {
        Model model(bench_->if_proxy().port(), bench_->lo_proxy().port(),
                    bench_->xmu_proxy().port(), bench_->sensor_proxy().port());
        model.set_connect_trace(false);
        model.set_link_timeout_ms(2000);
        ASSERT_FALSE(connect_bench(model, {"127.0.0.1", "127.0.0.1", "127.0.0.1"}));
        ASSERT_FALSE(connect_power_sensor(model, "127.0.0.1"));
        GetParam().run(model);
        model.disconnect_all();
    }
    bench_->wait_until_idle();
    std::set<std::string> unconfirmed;  // written to since it last answered
    int readings = 0;
    for (const ProxiedMessage& message : bench_->plan().messages()) {
        if (message.proxy == "sensor") {
            if (message.text != "READ?") continue;
            ++readings;
            std::string names;
            for (const std::string& name : unconfirmed) names += " " + name;
            EXPECT_TRUE(unconfirmed.empty())
                << "reading " << readings << " (message " << message.index
                << ") comes before these have answered after their last write:" << names;
        } else if (is_query(message.text)) {
            unconfirmed.erase(message.proxy);
        } else {
            unconfirmed.insert(message.proxy);
        }
    }
    EXPECT_GE(readings, 2);
}

void run_sweep(Model& model, bool level) {
    SweepRequest request;
    request.points = sweep_points_by_count(27e9, 29e9, 2, -10.0);
    request.measure = true;
    if (level) request.level = LevellingSettings{};
    Sweep sweep(model, request);
    while (!sweep.finished())
        if (sweep.send_next() == Sweep::Step::SENT) sweep.read_back();
    sweep.finish();
}

INSTANTIATE_TEST_SUITE_P(
    Actions, SensorReadsWhatWasReadBackTest,
    ::testing::Values(ReadingAction{"levelled_apply",
                                    [](Model& model) {
                                        const OutputPlan plan = planned(model, 28e9, -10.0);
                                        run_action(model, "Apply", [&] {
                                            level_output(model, plan, LevellingSettings{});
                                        });
                                    }},
                      ReadingAction{"measured_sweep",
                                    [](Model& model) { run_sweep(model, false); }},
                      ReadingAction{"levelled_sweep", [](Model& model) { run_sweep(model, true); }},
                      ReadingAction{"correction_fill",
                                    [](Model& model) {
                                        MeasuredCorrection measured;
                                        EXPECT_FALSE(measure_output_correction(
                                            model, OutputRequest{}, {27e9, 29e9}, -10.0,
                                            LevellingSettings{}, measured));
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// A generator that refuses a step's level keeps the one before, and a reading of that output
// would only say that it does not follow the IF level. The step is read back before the sensor
// reads it: the value not taken is named, the bench left safe, and a levelled sweep's row lists
// it. At 27 GHz the first step's IF level is about -26.4 dBm and the second's about -23.7 dBm:
// the IF generator takes the first and refuses the second.
TEST(LevellingStepNotTakenTest, IsNamedAndLeavesTheBenchSafe) {
    ensure_core_application();
    TempHome home;
    BenchSimProcess bench(
        {"--sensor-port", "0", "--gain-error-db", "1", "--if-level-range", "-130,-25"});
    auto model = connected_model(bench, bench.sensor_port());
    const auto check = [&](const ActionBrokenOff& e) {
        ASSERT_EQ(e.not_taken().size(), 1u) << e.what();
        EXPECT_NE(e.not_taken().front().find("IF generator did not take"), std::string::npos)
            << e.what();
        EXPECT_EQ(e.category(), "not-taken");
        EXPECT_TRUE(e.safe_state().confirmed()) << e.what();
        EXPECT_FALSE(model->if_on());
        EXPECT_FALSE(model->lo_on());
    };
    const OutputPlan plan = planned(*model, 27e9, -10.0);
    try {
        run_action(*model, "Apply", [&] { level_output(*model, plan, LevellingSettings{}); });
        ADD_FAILURE() << "levelled with a step not taken";
    } catch (const ActionBrokenOff& e) {
        check(e);
    }

    SweepRequest request;
    request.points = {{27e9, -10.0}};
    request.level = LevellingSettings{};
    Sweep sweep(*model, request);
    try {
        sweep.send_next();
        ADD_FAILURE() << "a levelled sweep's point with a step not taken was sent";
    } catch (const ActionBrokenOff& e) {
        check(e);
    }
    ASSERT_EQ(sweep.records().size(), 1u);
    EXPECT_EQ(sweep.records().front().verdict, SweepVerdict::FAILED);
    ASSERT_EQ(sweep.records().front().not_taken.size(), 1u);
    EXPECT_NE(sweep.records().front().not_taken.front().find("IF generator did not take"),
              std::string::npos);
}

// A correction's points are checked whole before the first message: frequencies that do not
// rise are refused with nothing sent. A failure after the first point (here a point's report
// that cannot be written) leaves RF off, read back, and keeps the point measured.
TEST_F(LevellingTest, ACorrectionFillEndsSafeWhateverStopsIt) {
    auto model = connected_model(*bench_, bench_->sensor_port());
    for (const std::vector<double>& falling :
         {std::vector<double>{28e9, 27e9}, std::vector<double>{28e9, 28e9}}) {
        const std::size_t writes = model->writes_sent();
        MeasuredCorrection measured;
        const auto refusal = measure_output_correction(*model, OutputRequest{}, falling, -10.0,
                                                       LevellingSettings{}, measured);
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->message.find("frequencies must rise"), std::string::npos)
            << refusal->message;
        EXPECT_EQ(model->writes_sent(), writes) << "a refused correction sent a message";
    }
    MeasuredCorrection measured;
    CorrectionProgress progress;
    progress.point_done = [](std::size_t, const LevellingResult&) {
        throw OutputNotWritten("cannot write the output correction: No space left on device");
    };
    try {
        measure_output_correction(*model, OutputRequest{}, {27e9, 28e9}, -10.0, LevellingSettings{},
                                  measured, progress);
        ADD_FAILURE() << "a correction whose point could not be written went on";
    } catch (const ActionBrokenOff& e) {
        EXPECT_TRUE(e.output_lost()) << e.what();
        EXPECT_TRUE(e.safe_state().confirmed()) << e.what();
    }
    EXPECT_FALSE(model->if_on());
    EXPECT_FALSE(model->lo_on());
    EXPECT_EQ(measured.correction.frequencies_Hz(), std::vector<double>{27e9});
}

TEST(LevellingSettingsTest, BoundsAreChecked) {
    struct Case {
        double tolerance_dB;
        int max_steps;
        bool accepted;
    };
    for (const Case c : {Case{0.05, 8, true}, Case{0.001, 2, true}, Case{3.0, 50, true},
                         Case{0.0, 8, false}, Case{-0.05, 8, false}, Case{NAN, 8, false},
                         Case{0.05, 1, false}, Case{0.05, 51, false}}) {
        SCOPED_TRACE(std::to_string(c.tolerance_dB) + " " + std::to_string(c.max_steps));
        EXPECT_EQ(!check_levelling_settings({c.tolerance_dB, c.max_steps}), c.accepted);
    }
}

TEST(SensorReadingTest, ReadsLevelsAndRefusesWhatIsNone) {
    EXPECT_EQ(sensor_reading_dBm("-10.25"), -10.25);
    EXPECT_EQ(sensor_reading_dBm(" +3.5E+00 "), 3.5);
    for (const char* answer :
         {"NAN", "nan", "9.91E37", "9.9E37", "-9.9E37", "INF", "-inf", "", "1,2", "-10 dBm"})
        EXPECT_THROW(sensor_reading_dBm(answer), ParseError) << answer;
}

}  // namespace
