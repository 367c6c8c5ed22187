// The data the plots draw: correction curves, the converter's gain curve between and beyond
// its records, the records' own points, and the exported table.
#include <gtest/gtest.h>

#include <cmath>

#include "errors.h"
#include "factory_cal_file/gain_corrections.h"
#include "number_text.h"
#include "plot_data.h"
#include "touchstone_file.h"

namespace {

// A two-port body (GHz, dB) with these S21 values.
std::string body(const std::vector<std::pair<double, double>>& s21_by_GHz) {
    std::string text = "# GHz S DB R 50\n";
    for (const auto& [f, s21] : s21_by_GHz)
        text += number_text(f) + " -20 0 " + number_text(s21) + " 0 -60 0 -20 0\n";
    return text;
}

MeasurementRecord record(double ambient_C, const std::string& state,
                         const std::vector<std::pair<double, double>>& s21_by_GHz) {
    MeasurementRecord r;
    r.chamber_temp_C = ambient_C - 6.0;
    r.xmu_ambient_temp_C = ambient_C;
    r.band_scpi = "BAND1";
    r.gain_state_scpi = state;
    r.contents = body(s21_by_GHz);
    return r;
}

// Two records of the high gain state on different frequency grids, so that the gain between
// them bends at the frequencies of both; and one of the low state.
GainCorrections two_temperatures() {
    return GainCorrections(std::make_shared<const MeasurementRecords>(MeasurementRecords{
        record(20.0, "HI", {{20.5, 30.0}, {22.0, 31.0}, {23.5, 29.0}}),
        record(40.0, "HI", {{20.5, 28.0}, {21.0, 27.0}, {22.5, 29.5}, {23.5, 28.5}}),
        record(25.0, "LO", {{20.0, 15.0}, {24.0, 14.0}}),
    }));
}

// Frequencies exactly, values to the rounding of a trip through a complex number.
void expect_points(const std::vector<PlotPoint>& actual, const std::vector<PlotPoint>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].frequency_Hz, expected[i].frequency_Hz) << i;
        EXPECT_NEAR(actual[i].value_dB, expected[i].value_dB, 1e-12) << i;
    }
}

std::vector<double> xs_of(const PlotCurve& curve) {
    std::vector<double> xs;
    for (const auto& p : curve.points) xs.push_back(p.frequency_Hz);
    return xs;
}
std::vector<double> ys_of(const PlotCurve& curve) {
    std::vector<double> ys;
    for (const auto& p : curve.points) ys.push_back(p.value_dB);
    return ys;
}

}  // namespace

TEST(CorrectionCurve, PassesThroughTheDataAndMarksTheFrequencyInUse) {
    TouchstoneFile cable;
    ASSERT_TRUE(cable.load_from_str(body({{1.0, -1.0}, {2.0, -3.0}, {4.0, -4.0}})));
    const PlotCurve curve = correction_curve("IF In", cable, 1.5e9);
    EXPECT_EQ(curve.name, "IF In");
    expect_points(curve.points, {{1e9, -1.0}, {2e9, -3.0}, {4e9, -4.0}});
    ASSERT_TRUE(curve.marker);
    expect_points({*curve.marker}, {{1.5e9, -2.0}});
    // Beyond the data the correction is held at its end value, and so is the marker.
    expect_points({*correction_curve("IF In", cable, 10e9).marker}, {{10e9, -4.0}});
    EXPECT_FALSE(correction_curve("IF In", cable, std::nullopt).marker);
}

// A cable that passes nothing at 2.5 GHz: its curve holds minus infinity there, and what is
// drawn breaks at that point instead of joining its neighbours.
TEST(CorrectionCurve, BreaksWhereTheCablePassesNothing) {
    TouchstoneFile cable;
    ASSERT_TRUE(
        cable.load_from_str("# GHz S MA\n1 0 0 0.5 0 0 0 0 0\n2 0 0 0.5 0 0 0 0 0\n"
                            "2.5 0 0 0 0 0 0 0 0\n3 0 0 0.5 0 0 0 0 0\n"));
    const double half = 20.0 * std::log10(0.5);
    const PlotCurve curve = correction_curve("XMU Out", cable, 2.7e9);
    ASSERT_EQ(curve.points.size(), 4u);
    EXPECT_EQ(curve.points[2].value_dB, -INFINITY);
    ASSERT_TRUE(curve.marker);
    EXPECT_EQ(curve.marker->value_dB, -INFINITY);  // next to the dead point: nothing made up

    const auto runs = drawn_runs(curve.points);
    ASSERT_EQ(runs.size(), 2u);
    expect_points(runs[0], {{1e9, half}, {2e9, half}});
    expect_points(runs[1], {{3e9, half}});
}

struct RunsCase {
    const char* name;
    std::vector<double> values;             // at 1, 2, 3, ... Hz
    std::vector<std::vector<double>> runs;  // the frequencies of each run
};

void PrintTo(const RunsCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawnRuns : public ::testing::TestWithParam<RunsCase> {};

TEST_P(DrawnRuns, SplitWhereAPointIsOffTheAxes) {
    std::vector<PlotPoint> points;
    for (std::size_t k = 0; k < GetParam().values.size(); ++k)
        points.push_back({static_cast<double>(k + 1), GetParam().values[k]});
    std::vector<std::vector<double>> runs;
    for (const auto& run : drawn_runs(points)) {
        runs.emplace_back();
        for (const PlotPoint& p : run) runs.back().push_back(p.frequency_Hz);
    }
    EXPECT_EQ(runs, GetParam().runs);
}

const double kInf = INFINITY;

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawnRuns,
    ::testing::Values(RunsCase{"AllFinite", {-1, -2, -3}, {{1, 2, 3}}}, RunsCase{"None", {}, {}},
                      RunsCase{"DeadInTheMiddle", {-1, -2, -kInf, -4, -5}, {{1, 2}, {4, 5}}},
                      RunsCase{"DeadAtBothEnds", {-kInf, -2, -3, -kInf}, {{2, 3}}},
                      RunsCase{"DeadInARow", {-1, -kInf, -kInf, -4}, {{1}, {4}}},
                      RunsCase{"LoneLivePoint", {-kInf, -2, NAN, -4, kInf}, {{2}, {4}}},
                      RunsCase{"AllDead", {-kInf, -kInf}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrawnRuns, AFrequencyOffTheAxisBreaksToo) {
    const auto runs = drawn_runs({{1.0, -1.0}, {INFINITY, -1.0}, {3.0, -1.0}});
    ASSERT_EQ(runs.size(), 2u);
    expect_points(runs[0], {{1.0, -1.0}});
    expect_points(runs[1], {{3.0, -1.0}});
}

// Straight lines between the curve's points must give the gain the corrections give at any
// frequency of the range: at a record's temperature, between two, and beyond the last.
TEST(GainCurve, StraightLinesBetweenItsPointsAreTheGainEverywhere) {
    const GainCorrections gain = two_temperatures();
    struct Case {
        const char* name;
        double temperature_C;
        double min_Hz;
        double max_Hz;
    };
    const Case cases[] = {
        {"at the cold record", 20.0, 20e9, 24e9},
        {"between the records", 31.7, 20e9, 24e9},
        {"hotter than every record", 70.0, 20e9, 24e9},
        {"range inside the records", 27.0, 21.2e9, 22.8e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto measured = measured_gain(gain, "BAND1", "HI", c.min_Hz, c.max_Hz);
        const PlotCurve curve = gain_curve("High gain", gain, "BAND1", "HI", c.temperature_C,
                                           c.min_Hz, c.max_Hz, measured, std::nullopt);
        ASSERT_GE(curve.points.size(), 2u);
        EXPECT_EQ(curve.points.front().frequency_Hz, c.min_Hz);
        EXPECT_EQ(curve.points.back().frequency_Hz, c.max_Hz);
        const auto xs = xs_of(curve);
        EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
        EXPECT_EQ(std::adjacent_find(xs.begin(), xs.end()), xs.end());
        for (int k = 0; k <= 400; ++k) {
            const double f = c.min_Hz + (c.max_Hz - c.min_Hz) * k / 400.0;
            EXPECT_NEAR(interpolate(xs, ys_of(curve), f),
                        gain.s21_dB(f, "BAND1", "HI", c.temperature_C), 1e-9)
                << number_text(f);
        }
    }
}

TEST(GainCurve, MarksTheOutputFrequencyAndNeedsRecords) {
    const GainCorrections gain = two_temperatures();
    const auto measured = measured_gain(gain, "BAND1", "LO", 20e9, 24e9);
    const PlotCurve curve =
        gain_curve("Low gain", gain, "BAND1", "LO", 25.0, 20e9, 24e9, measured, 22e9);
    ASSERT_TRUE(curve.marker);
    expect_points({*curve.marker}, {{22e9, 14.5}});
    EXPECT_THROW(gain_curve("High gain", gain, "BAND2", "HI", 25.0, 24e9, 28e9, {}, std::nullopt),
                 MissingKeyError);
}

TEST(MeasuredGain, OneCurveForEachRecordWithItsPointsInTheRange) {
    const auto measured = measured_gain(two_temperatures(), "BAND1", "HI", 21e9, 23.5e9);
    ASSERT_EQ(measured.size(), 2u);
    EXPECT_EQ(measured[0].name, "HI at 20.0 °C");
    expect_points(measured[0].points, {{22e9, 31.0}, {23.5e9, 29.0}});
    EXPECT_EQ(measured[1].name, "HI at 40.0 °C");
    expect_points(measured[1].points, {{21e9, 27.0}, {22.5e9, 29.5}, {23.5e9, 28.5}});
    EXPECT_TRUE(measured_gain(two_temperatures(), "BAND2", "HI", 0, 50e9).empty());
}

TEST(CurvesCsv, OneRowForEachFrequencyOfAnyCurve) {
    const std::vector<PlotCurve> curves{
        {"IF In", {{1e9, -0.5}, {2e9, -1.25}}, PlotPoint{1.5e9, -0.875}},
        {"cable, \"spare\"", {{2e9, -3.0}, {0.5e9, 1.5e-07}}, std::nullopt},
    };
    EXPECT_EQ(curves_csv(curves),
              "frequency_Hz,IF In dB,\"cable, \"\"spare\"\" dB\"\n"
              "500000000.0,,1.5e-07\n"
              "1000000000.0,-0.5,\n"
              "2000000000.0,-1.25,-3.0\n");
    EXPECT_EQ(curves_csv({}), "frequency_Hz\n");
}
