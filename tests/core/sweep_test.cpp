// Sweeps: the point lists (ranges and files), and a sweep driven point by point on the
// simulated bench: refused points skipped, read-back recorded, the safe end when it breaks off,
// the operator's stop and the end with RF off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <sstream>

#include "errors.h"
#include "model.h"
#include "simulated/parameters.h"
#include "simulated/recording_transport.h"
#include "simulated/simulated_transport.h"
#include "support/bench_data.h"
#include "support/overriding_transport.h"
#include "support/qt_app.h"
#include "support/temp_home.h"
#include "sweep.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// --- ranges ------------------------------------------------------------------------------------

struct RangeCase {
    // Names the instantiated test.
    const char* name;
    // A step of 0 selects the list by count; any other value selects it by step.
    double start_GHz, stop_GHz, step_GHz;  // step 0: by count, else by step
    long long count;
    std::vector<double> expected_GHz;  // empty: refused
    const char* error;
};

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, GiveThePointsOrSayWhy) {
    const RangeCase& c = GetParam();
    auto make = [&] {
        return c.step_GHz != 0
                   ? sweep_points_by_step(c.start_GHz * 1e9, c.stop_GHz * 1e9, c.step_GHz * 1e9,
                                          -10.0)
                   : sweep_points_by_count(c.start_GHz * 1e9, c.stop_GHz * 1e9, c.count, -10.0);
    };
    // An empty expected list marks a refused range: the error must contain the given text.
    if (c.expected_GHz.empty()) {
        try {
            make();
            FAIL() << "no error";
        } catch (const SweepListError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
        }
        return;
    }
    const auto points = make();
    ASSERT_EQ(points.size(), c.expected_GHz.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // DOUBLE_EQ allows a few ULPs, so points built from inexact steps such as 0.1 GHz still
        // match.
        EXPECT_DOUBLE_EQ(points[i].frequency_Hz, c.expected_GHz[i] * 1e9) << i;
        EXPECT_EQ(points[i].power_dBm, -10.0);
    }
}

// Worked examples: 20 to 21 by 0.3 gives 20, 20.3, 20.6 and 20.9, because 21.2 would pass the
// stop. Three points from 20 to 30 are 5 GHz apart. 21 points across 10 Hz are 0.5 Hz apart, below
// the 1 Hz minimum. 1 to 50 GHz by 1 kHz is about 49 million points.
INSTANTIATE_TEST_SUITE_P(
    Table, Ranges,
    ::testing::Values(
        RangeCase{"step_lands_on_stop", 20, 21, 0.25, 0, {20, 20.25, 20.5, 20.75, 21}, ""},
        RangeCase{"step_short_of_stop", 20, 21, 0.3, 0, {20, 20.3, 20.6, 20.9}, ""},
        // 0.1 is no exact double: ten steps still reach the stop.
        RangeCase{
            "inexact_step", 1, 2, 0.1, 0, {1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2}, ""},
        RangeCase{"downwards", 22, 21, 0.5, 0, {22, 21.5, 21}, ""},
        RangeCase{"one_point_range", 20, 20, 1, 0, {20}, ""},
        RangeCase{"count_both_ends", 20, 30, 0, 3, {20, 25, 30}, ""},
        RangeCase{"count_downwards", 30, 20, 0, 2, {30, 20}, ""},
        RangeCase{"count_one", 20, 30, 0, 1, {20}, ""},
        RangeCase{"count_zero", 20, 30, 0, 0, {}, "at least 1 point"},
        RangeCase{"step_negative", 20, 30, -1, 0, {}, "step must be above 0 Hz"},
        RangeCase{"start_zero", 0, 30, 1, 0, {}, "start frequency must be above 0 Hz"},
        RangeCase{"too_many", 1, 50, 1e-6, 0, {}, "at most 100000 points"},
        RangeCase{"too_many_by_count", 1, 50, 0, 100001, {}, "at most 100000 points"},
        // A step finer than the window shows is told as such, before the number of points.
        RangeCase{"step_below_1_Hz",
                  24,
                  25,
                  0.5e-9,
                  0,
                  {},
                  "0.5 Hz is below the smallest step of a sweep, 1 Hz"},
        RangeCase{"step_of_1_Hz", 24, 24 + 2e-9, 1e-9, 0, {24, 24 + 1e-9, 24 + 2e-9}, ""},
        RangeCase{"count_closer_than_1_Hz",
                  24,
                  24 + 10e-9,
                  0,
                  21,
                  {},
                  "a step of 0.5 Hz between 21 points is below the smallest step"},
        RangeCase{"count_at_one_frequency", 24, 24, 0, 3, {24, 24, 24}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct OtherFieldCase {
    const char* name;
    double start_GHz, stop_GHz, step_GHz;
    long long count;
    // Empty when the step would be refused, as in step_too_fine and too_many.
    std::optional<long long> count_of_step;   // what Points shows while Step is chosen
    // Empty for a single point, which has no step, and for a count the list would refuse.
    std::optional<double> step_of_count_GHz;  // what Step shows while Points is chosen
};

class OtherField : public ::testing::TestWithParam<OtherFieldCase> {};

// sweep_point_count gives how many points a by-step list would hold; sweep_step_of_count gives the
// spacing a by-count list would use.
TEST_P(OtherField, FollowsTheRangeAsTheListWouldBeMade) {
    const OtherFieldCase& c = GetParam();
    EXPECT_EQ(sweep_point_count(c.start_GHz * 1e9, c.stop_GHz * 1e9, c.step_GHz * 1e9),
              c.count_of_step);
    const auto step = sweep_step_of_count(c.start_GHz * 1e9, c.stop_GHz * 1e9, c.count);
    ASSERT_EQ(step.has_value(), c.step_of_count_GHz.has_value());
    if (step) {
        EXPECT_DOUBLE_EQ(*step, *c.step_of_count_GHz * 1e9);
    }
}

// Worked examples: 3 points from 20 to 21 GHz are 0.5 GHz apart, while a 0.3 GHz step makes 4
// points. 24 to 28 GHz by 1 GHz is 5 points. 2 points over 24 to 25 GHz are 1 GHz apart. A count
// of 100001 is one over the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, OtherField,
    ::testing::Values(OtherFieldCase{"lands_on_stop", 24, 28.5, 0.5, 10, 10, 0.5},
                      OtherFieldCase{"short_of_stop", 20, 21, 0.3, 3, 4, 0.5},
                      OtherFieldCase{"downwards", 28.5, 24, 0.5, 10, 10, 0.5},
                      OtherFieldCase{"one_point", 24, 28, 1, 1, 5, std::nullopt},
                      OtherFieldCase{"step_too_fine", 24, 25, 1e-10, 2, std::nullopt, 1},
                      OtherFieldCase{"too_many", 1, 50, 1e-6, 100001, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A zero step, and a level that is NaN, are refused too.
TEST(Ranges, RefuseASteplessRange) {
    EXPECT_THROW(sweep_points_by_step(20e9, 30e9, 0.0, -10), SweepListError);
    EXPECT_THROW(sweep_points_by_step(20e9, 30e9, 1e9, std::nan("")), SweepListError);
}

// --- point files ---------------------------------------------------------------------------

struct FileCase {
    const char* name;
    const char* text;
    std::vector<std::pair<double, double>> expected;  // GHz, dBm; empty: refused
    const char* error;
};

class PointFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(PointFiles, ReadWholeOrNameTheLine) {
    const FileCase& c = GetParam();
    std::istringstream in(c.text);
    if (c.expected.empty()) {
        try {
            read_sweep_points(in, "points.csv");
            FAIL() << "no error";
        } catch (const SweepListError& e) {
            // The whole message must match: file name, line number and the offending text in
            // quotes.
            EXPECT_STREQ(e.what(), c.error);
        }
        return;
    }
    const auto points = read_sweep_points(in, "points.csv");
    ASSERT_EQ(points.size(), c.expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].frequency_Hz, c.expected[i].first * 1e9) << i;
        EXPECT_DOUBLE_EQ(points[i].power_dBm, c.expected[i].second) << i;
    }
}

// Spaces around the comma, CR LF endings and units are accepted. Blank lines and "#" lines are
// skipped but still counted, as the line numbers show. A header is recognised only on the first
// line, after any byte-order mark, so a header below a point line is read as a bad frequency.
INSTANTIATE_TEST_SUITE_P(
    Table, PointFiles,
    ::testing::Values(
        FileCase{"header_comments_units",
                 "frequency,level\n# the band edge\n28 GHz,-10 dBm\n\n28.5e9 , -9.5\r\n29GHz,0\n",
                 {{28, -10}, {28.5, -9.5}, {29, 0}},
                 ""},
        FileCase{"no_header", "20 GHz,-10\n", {{20, -10}}, ""},
        // A spreadsheet's byte-order mark before the first line.
        FileCase{"byte_order_mark",
                 "\xEF\xBB\xBF"
                 "frequency,level\n20 GHz,-10\n",
                 {{20, -10}},
                 ""},
        FileCase{"byte_order_mark_no_header",
                 "\xEF\xBB\xBF"
                 "20 GHz,-10\n",
                 {{20, -10}},
                 ""},
        FileCase{"not_a_frequency",
                 "frequency,level\nabc,-10\n",
                 {},
                 "points.csv: line 2: 'abc' is no frequency"},
        FileCase{"no_comma",
                 "28 GHz -10 dBm\n",
                 {},
                 "points.csv: line 1: '28 GHz -10 dBm' is not \"frequency,level\""},
        FileCase{"not_a_number",
                 "28 GHz,-10\n29 GHz,nan\n",
                 {},
                 "points.csv: line 2: 'nan' is no level"},
        FileCase{"infinite", "28 GHz,inf\n", {}, "points.csv: line 1: 'inf' is no level"},
        FileCase{"three_values",
                 "28 GHz,-10,5\n",
                 {},
                 "points.csv: line 1: '28 GHz,-10,5' has more than two values"},
        FileCase{"zero_frequency",
                 "0 Hz,-10\n",
                 {},
                 "points.csv: line 1: the frequency must be above 0 Hz"},
        FileCase{"negative_frequency",
                 "-28 GHz,-10\n",
                 {},
                 "points.csv: line 1: '-28 GHz' is no frequency"},
        FileCase{"header_only", "frequency,level\n", {}, "points.csv: no points in the file"},
        FileCase{"header_not_first",
                 "28 GHz,-10\nfrequency,level\n",
                 {},
                 "points.csv: line 2: 'frequency' is no frequency"}),
    [](const auto& info) { return std::string(info.param.name); });

// The catch checks the message, then rethrows so EXPECT_THROW also checks the exception type.
TEST(PointFiles, AMissingFileIsNamed) {
    EXPECT_THROW(
        {
            try {
                read_sweep_points_file("/nonexistent/points.csv");
            } catch (const SweepListError& e) {
                EXPECT_STREQ(e.what(), "/nonexistent/points.csv: cannot be opened");
                throw;
            }
        },
        SweepListError);
}

// --- a sweep on the simulated bench --------------------------------------------------------

constexpr double kGain_dB = 20.0;

// The bands "1" (20..27 GHz), "3a" (28..33 GHz), "3b" (33..37 GHz) and "4" (39..45 GHz): no band
// covers 27..28 GHz nor 37..39 GHz. A flat gain everywhere, and a clock that ticks a second at
// every reading.
class SweepOnBench : public ::testing::Test {
  protected:
    // Each test starts from the default parameters, with factory data giving a flat 20 dB gain.
    // The three instruments are connected through the recorded simulated bench, and the converter
    // corrections must load before any sweep can plan a point.
    void SetUp() override {
        ensure_core_application();
        simulated::xmu_parameters() = simulated::default_xmu_parameters();
        simulated::xmu_parameters().factory_cal = shared_scpi_factory_data(kGain_dB);
        ASSERT_TRUE(model_.connect_if("if"));
        ASSERT_TRUE(model_.connect_lo("lo"));
        ASSERT_TRUE(model_.connect_xmu("xmu"));
        ASSERT_TRUE(model_.xmu_corrections());
    }
    // Restores the global defaults so the flat-gain factory data does not reach later tests.
    void TearDown() override { simulated::xmu_parameters() = simulated::default_xmu_parameters(); }

    // Builds a request with one level for every point, the frequencies given in GHz.
    SweepRequest request(std::vector<double> points_GHz, double level_dBm = -10.0) {
        SweepRequest r;
        for (double f : points_GHz) r.points.push_back({f * 1e9, level_dBm});
        return r;
    }
    // Starts at 100 and advances by one on each call, so record times, measured from the sweep's
    // start, rise by whole seconds.
    Sweep::Clock clock() {
        return [this] { return ticks_++; };
    }
    // Runs the sweep to its end as a front end would (no dwell).
    static void run(Sweep& sweep) {
        while (!sweep.finished())
            if (sweep.send_next() == Sweep::Step::SENT) sweep.read_back();
    }
    std::vector<std::string> verdicts(const Sweep& sweep) {
        std::vector<std::string> out;
        for (const auto& r : sweep.records()) out.push_back(to_text(r.verdict));
        return out;
    }

    TempHome home_;
    // Declared before model_, so the bench is in place before model_ is built and goes away only
    // after it.
    RecordedSimulatedBench bench_;
    Model model_;
    double ticks_ = 100.0;
};

// A front end that writes each row as it comes takes the records point by point: the sweep
// then holds none of them, yet goes on from the right point and counts every one.
TEST_F(SweepOnBench, RecordsTakenAsTheyComeLeaveTheCountsWhole) {
    // 27.5 GHz and 38 GHz fall in the gaps between bands, so two of the five points are refused
    // and three are applied.
    Sweep sweep(model_, request({26.5, 27.5, 28.5, 38, 40}), clock());
    std::vector<std::size_t> indexes;
    while (!sweep.finished()) {
        if (sweep.send_next() == Sweep::Step::SENT) sweep.read_back();
        for (const SweepRecord& r : sweep.take_records()) indexes.push_back(r.index);
        // take_records() hands over the records and leaves none behind.
        EXPECT_TRUE(sweep.records().empty());
    }
    EXPECT_THAT(indexes, ElementsAre(0u, 1u, 2u, 3u, 4u));
    EXPECT_EQ(sweep.done(), 5u);
    EXPECT_EQ(sweep.counts().applied, 3u);
    EXPECT_EQ(sweep.counts().refused, 2u);
    EXPECT_EQ(sweep.counts().failed, 0u);
}

TEST_F(SweepOnBench, SkipsTheGapsAndRecordsWhatWasSentAndReadBack) {
    Sweep sweep(model_, request({26.5, 27.5, 28.5, 38, 40}), clock());
    run(sweep);
    EXPECT_THAT(verdicts(sweep),
                ElementsAre("applied", "refused", "applied", "refused", "applied"));
    const auto& records = sweep.records();
    for (const auto& r : records) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(r.power_dBm, -10.0);
        if (r.verdict == SweepVerdict::REFUSED) {
            EXPECT_THAT(r.message, StartsWith("No band covers"));  // no leading '*'
            EXPECT_FALSE(r.band);
            EXPECT_FALSE(r.read_back);
            continue;
        }
        ASSERT_TRUE(r.read_back);
        EXPECT_TRUE(r.message.empty());
        EXPECT_TRUE(r.not_taken.empty());
        EXPECT_TRUE(r.read_back->if_rf_on && r.read_back->lo_rf_on);
        EXPECT_EQ(r.read_back->lo_frequency_Hz, *r.lo_frequency_Hz);
        EXPECT_EQ(r.read_back->if_frequency_Hz, *r.if_frequency_Hz);
        EXPECT_EQ(r.read_back->if_generator_power_dBm, *r.if_generator_power_dBm);
        // A flat gain and no cables: the IF level is the request less the gain, and the estimate
        // from the read-back comes back to the request.
        EXPECT_DOUBLE_EQ(*r.if_generator_power_dBm, -10.0 - kGain_dB);
        EXPECT_DOUBLE_EQ(*r.output_estimate_dBm, -10.0);
        EXPECT_DOUBLE_EQ(*r.xmu_gain_dB, kGain_dB);
    }
    EXPECT_EQ(*records[0].band, "1");
    EXPECT_EQ(*records[2].band, "3a");
    EXPECT_EQ(*records[4].band, "4");
    EXPECT_EQ(records[4].read_back->band_scpi, "BAND4");
    // Times from the sweep's start, in order.
    for (std::size_t i = 1; i < records.size(); ++i)
        EXPECT_GT(records[i].time_s, records[i - 1].time_s);
    EXPECT_GT(records[0].time_s, 0.0);
    // No end asked: RF stays as the last point left it.
    EXPECT_FALSE(sweep.finish());
    EXPECT_TRUE(model_.if_on());
    EXPECT_TRUE(model_.lo_on());
}

TEST_F(SweepOnBench, APointWhoseCableIsUsedOutsideItsFileCarriesTheWarning) {
    // The output cable covers 22 to 46 GHz: the 21 GHz point uses its 22 GHz value.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("out.s2p"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two rows, at 22 and 46 GHz, both giving -2 dB transmission, so the file covers only 22 to 46
    // GHz.
    file.write("# GHz S DB R 50\n22 0 0 -2 0 -2 0 0 0\n46 0 0 -2 0 -2 0 0 0\n");
    file.close();
    ASSERT_TRUE(model_.load_xmu_out_corrections(path.toStdString()));
    Sweep sweep(model_, request({21, 23}), clock());
    run(sweep);
    ASSERT_EQ(sweep.records().size(), 2u);
    const SweepRecord& outside = sweep.records()[0];
    EXPECT_THAT(outside.warnings,
                ElementsAre("Output cable file 'out.s2p' covers 22–46 GHz; used at 21 GHz (its "
                            "22 GHz value)"));
    EXPECT_EQ(outside.message, "");  // applied all the same
    EXPECT_THAT(sweep.records()[1].warnings, IsEmpty());
    EXPECT_EQ(count_sweep(sweep.records()).warned, 1u);
    // The CSV's last column.
    EXPECT_THAT(sweep_csv_row(outside),
                EndsWith(",Output cable file 'out.s2p' covers 22–46 GHz; used at 21 GHz (its "
                         "22 GHz value)"));
    EXPECT_THAT(sweep_csv_header(), EndsWith(",message,warnings"));
}

// A point that is not what was sent must not stay on: it is recorded, failed, with what was
// not taken, and the sweep ends in the safe state.
TEST_F(SweepOnBench, AValueNotTakenEndsTheSweepSafely) {
    // The converter's band changed between the send and the read-back.
    Sweep sweep(model_, request({21, 22}), clock());
    // The sweep is stepped by hand, so the band can be changed between the send and the read-back.
    ASSERT_EQ(sweep.send_next(), Sweep::Step::SENT);
    model_.xmu_instr()->set_band("BAND4");  // changed behind the sweep's back
    try {
        sweep.read_back();
        FAIL() << "no failure";
    } catch (const ActionBrokenOff& broken) {
        // The error lists the value not taken and reports both generators switched off.
        EXPECT_THAT(broken.not_taken(), ElementsAre(HasSubstr("XMU did not take")));
        EXPECT_THAT(broken.safe_state().rf_off, ElementsAre("IF generator", "LO generator"));
    }
    EXPECT_TRUE(sweep.finished());
    ASSERT_EQ(sweep.records().size(), 1u);
    const SweepRecord& r = sweep.records().back();
    EXPECT_EQ(r.verdict, SweepVerdict::FAILED);
    ASSERT_EQ(r.not_taken.size(), 1u);
    EXPECT_THAT(sweep_csv_row(r), HasSubstr("XMU did not take"));
    EXPECT_FALSE(model_.if_on());
    EXPECT_FALSE(model_.lo_on());
}

TEST_F(SweepOnBench, ALinkLostMidwayEndsWithRfOffWhereReachable) {
    Sweep sweep(model_, request({21, 22, 23}), clock());
    ASSERT_EQ(sweep.send_next(), Sweep::Step::SENT);
    sweep.read_back();
    ASSERT_TRUE(model_.if_on());
    // Only the LO generator can still be reached, so only it appears in the safe state. The failed
    // record carries the frequency of the point that was under way.
    model_.disconnect_if();  // the IF generator is gone before the second point
    try {
        sweep.send_next();
        FAIL() << "no failure";
    } catch (const ActionBrokenOff& broken) {
        EXPECT_THAT(broken.what(), StartsWith("Sweep stopped: "));
        EXPECT_THAT(broken.safe_state().rf_off, ElementsAre("LO generator"));
    }
    EXPECT_TRUE(sweep.finished());
    EXPECT_FALSE(model_.lo_on());
    EXPECT_THAT(verdicts(sweep), ElementsAre("applied", "failed"));
    EXPECT_FALSE(sweep.records().back().message.empty());
    EXPECT_EQ(sweep.records().back().frequency_Hz, 22e9);
}

// The converter stops answering between two points: the next point's plan waits for its
// temperature in vain. The sweep had set the bench, so RF goes off on both generators.
TEST_F(SweepOnBench, AConverterGoneSilentMidwayEndsWithRfOff) {
    Sweep sweep(model_, request({21, 22, 23}), clock());
    ASSERT_EQ(sweep.send_next(), Sweep::Step::SENT);
    sweep.read_back();
    ASSERT_TRUE(model_.if_on() && model_.lo_on());
    XMU& xmu = *model_.xmu_instr();
    // The short time-out keeps the wait for the missing answer brief.
    xmu.set_timeout_ms(100);
    // The converter is given a transport that wraps a fresh simulated one, with MEAS:TEMP3? mapped
    // to no reply, so the next point's temperature query goes unanswered.
    xmu.open_transport(std::make_unique<OverridingTransport>(
        simulated::simulated_transport_factory()(
            LinkRequest{InstrumentKind::Converter, LinkRole::Converter, "xmu", 5025}),
        std::map<std::string, std::optional<QByteArray>>{{"MEAS:TEMP3?", std::nullopt}}, false));
    try {
        sweep.send_next();
        FAIL() << "no failure";
    } catch (const ActionBrokenOff& broken) {
        EXPECT_THAT(broken.what(), StartsWith("Sweep stopped: XMU "));
        EXPECT_THAT(broken.what(), HasSubstr("XMU xmu:5025 did not answer MEAS:TEMP3?"));
        EXPECT_THAT(broken.safe_state().rf_off, ElementsAre("IF generator", "LO generator"));
    }
    EXPECT_THAT(verdicts(sweep), ElementsAre("applied", "failed"));
    EXPECT_THAT(sweep.records().back().message, HasSubstr("did not answer MEAS:TEMP3?"));
    EXPECT_FALSE(model_.if_on());
    EXPECT_FALSE(model_.lo_on());
}

TEST_F(SweepOnBench, AFailureBeforeAnyMessagePassesOnAsItIs) {
    // Nothing has been sent when the first plan fails, so the original MissingKeyError passes
    // through unchanged. It is not wrapped in ActionBrokenOff, yet a failed record is kept and the
    // sweep ends.
    model_.disconnect_xmu();  // no band table: the first plan fails
    Sweep sweep(model_, request({21, 22}), clock());
    EXPECT_THROW(
        {
            try {
                sweep.send_next();
            } catch (const ActionBrokenOff&) {
                ADD_FAILURE() << "nothing had been changed";
                throw;
            }
        },
        MissingKeyError);
    EXPECT_THAT(verdicts(sweep), ElementsAre("failed"));
    EXPECT_TRUE(sweep.finished());
}

TEST_F(SweepOnBench, StopReadsThePointUnderWayBackThenSwitchesRfOff) {
    Sweep sweep(model_, request({21, 22, 23}), clock());
    ASSERT_EQ(sweep.send_next(), Sweep::Step::SENT);
    sweep.read_back();
    ASSERT_EQ(sweep.send_next(), Sweep::Step::SENT);
    // stop() reads back the point under way, which is recorded as applied, and then switches both
    // generators off.
    const SafeState safe = sweep.stop();  // during the second point's dwell
    EXPECT_THAT(safe.rf_off, ElementsAre("IF generator", "LO generator"));
    EXPECT_TRUE(sweep.finished());
    EXPECT_THAT(verdicts(sweep), ElementsAre("applied", "applied"));
    EXPECT_FALSE(model_.if_on());
    EXPECT_FALSE(model_.lo_on());
}

TEST_F(SweepOnBench, RfOffAtTheEndWhenAsked) {
    SweepRequest r = request({21, 22});
    r.rf_off_at_end = true;
    Sweep sweep(model_, r, clock());
    run(sweep);
    // With rf_off_at_end set, finish() switches RF off and reports which generators it reached.
    const auto safe = sweep.finish();
    ASSERT_TRUE(safe);
    EXPECT_THAT(safe->rf_off, ElementsAre("IF generator", "LO generator"));
    EXPECT_FALSE(model_.if_on());
    EXPECT_FALSE(model_.lo_on());
}

TEST(SweepCsv, RowsMatchTheHeaderAndQuoteTheirTexts) {
    SweepRecord refused;
    refused.index = 3;
    refused.frequency_Hz = 27.5e9;
    refused.power_dBm = -10;
    refused.verdict = SweepVerdict::REFUSED;
    refused.message = "No band covers 27.5 GHz, the nearest: 27.0 GHz";
    SweepRecord applied;
    applied.verdict = SweepVerdict::APPLIED;
    applied.band = "1";
    // The values appear in the row in the order given here, as the expected substring below shows.
    applied.read_back = SweepReadBack{true, 2e9, -30, true, 9e9, 6, "BAND1", "LO"};
    applied.not_taken = {"XMU did not take band BAND4: it reads BAND1"};
    // A doubled quote inside a text toggles the flag twice, so commas inside quoted texts are
    // never counted.
    const auto columns = [](const std::string& row) {
        // Counts the separators outside quotes.
        std::size_t n = 1;
        bool quoted = false;
        for (char c : row) {
            if (c == '"') quoted = !quoted;
            if (c == ',' && !quoted) ++n;
        }
        return n;
    };
    const std::size_t header = columns(sweep_csv_header());
    EXPECT_EQ(columns(sweep_csv_row(refused)), header);
    EXPECT_EQ(columns(sweep_csv_row(applied)), header);
    EXPECT_THAT(sweep_csv_row(refused),
                HasSubstr(",\"No band covers 27.5 GHz, the nearest: 27.0 GHz\""));
    EXPECT_THAT(sweep_csv_row(applied), HasSubstr(",1,2000000000,-30,1,9000000000,6,BAND1,LO,"));
}

// Each number cell is the value as the window shows a number of its unit, never the float
// noise of its computation.
TEST(SweepCsv, NumbersAreRoundedAsTheWindowShowsThem) {
    SweepRecord r;
    r.index = 7;
    r.time_s = 0.20498630800000228;
    r.frequency_Hz = 24000000000.000004;
    r.power_dBm = -9.999999999999996;
    r.verdict = SweepVerdict::APPLIED;
    r.band = "1";
    r.lo_frequency_Hz = 8999999999.9999981;
    r.if_frequency_Hz = 6000000000.4;
    r.if_generator_power_dBm = -23.901103896103898;
    r.xmu_gain_dB = 13.901149999999999;
    r.ambient_temp_C = 25.004999999999;
    r.output_estimate_dBm = -10.000000000000002;
    r.read_back =
        SweepReadBack{true, 6000000000.4, -23.90116, false, 9e9, 5.99999999999, "BAND1", "LO"};
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"index", "7"},
        {"time_s", "0.205"},
        {"frequency_Hz", "24000000000"},
        {"level_dBm", "-10"},
        {"lo_frequency_Hz", "9000000000"},
        {"if_frequency_Hz", "6000000000"},
        {"if_level_sent_dBm", "-23.9011"},
        {"xmu_gain_dB", "13.9011"},
        {"ambient_temp_C", "25.00"},
        {"output_estimate_dBm", "-10"},
        {"read_if_rf_on", "1"},
        {"read_if_frequency_Hz", "6000000000"},
        {"read_if_level_dBm", "-23.9012"},
        {"read_lo_rf_on", "0"},
        {"read_lo_frequency_Hz", "9000000000"},
        {"read_lo_level_dBm", "6"},
    };
    // A plain split on commas; it is enough here because none of the checked columns holds a
    // quoted text.
    const auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        return cells;
    };
    const std::vector<std::string> header = split(sweep_csv_header());
    const std::vector<std::string> row = split(sweep_csv_row(r));
    for (const auto& [column, cell] : expected) {
        SCOPED_TRACE(column);
        // Cells are found by their header name, so the test does not depend on the column order.
        const auto at = std::find(header.begin(), header.end(), column);
        ASSERT_NE(at, header.end());
        const auto index = static_cast<std::size_t>(at - header.begin());
        ASSERT_LT(index, row.size());
        EXPECT_EQ(row[index], cell);
    }
}

}  // namespace
