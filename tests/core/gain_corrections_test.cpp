/*
 * Tests how GainCorrections picks the measurement records for a band and gain state, in any letter
 * case, reads the S21 of each record's Touchstone body at a frequency, and interpolates linearly
 * between records over temperature, holding the end values outside them. Records are built from
 * one synthetic body and a few temperatures, so each expected gain can be worked out by hand. The
 * first record decides whether the chamber or the converter scale is used. Damaged bodies and
 * unknown keys must fail on every lookup with short messages, and the record list is held by
 * pointer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "errors.h"
#include "factory_cal_file/gain_corrections.h"

namespace {

// A two-port body with a flat gain of `gain_dB` from 20 to 30 GHz, and `gain_dB + 2` at 40 GHz.
std::string body(double gain_dB) {
    // Each data line is the frequency followed by magnitude and angle pairs for S11, S21, S12 and
    // S22, so only the third number, S21, carries the gain.
    auto line = [](const char* f, double g) {
        return std::string(f) + " -20 0 " + std::to_string(g) + " 0 -60 0 -20 0\n";
    };
    return "# GHz S DB R 50\n" + line("20", gain_dB) + line("30", gain_dB) +
           line("40", gain_dB + 2);
}

MeasurementRecord record(double chamber_C, double gain_dB,
                         std::optional<double> ambient_C = std::nullopt, std::string band = "BAND1",
                         std::string state = "HI") {
    MeasurementRecord r;
    r.chamber_temp_C = chamber_C;
    r.xmu_ambient_temp_C = ambient_C;
    // Converter temperatures are set only with an ambient, so a record without one has none of
    // them, which the scale rule in FirstRecordSetsTheScaleForAll depends on.
    if (ambient_C) {
        r.xmu_output_temp_C = *ambient_C + 4;
        r.xmu_input_temp_C = *ambient_C + 2;
    }
    r.band_scpi = std::move(band);
    r.gain_state_scpi = std::move(state);
    r.contents = body(gain_dB);
    return r;
}

GainCorrections corrections(MeasurementRecords records) {
    return GainCorrections(std::make_shared<const MeasurementRecords>(std::move(records)));
}

struct TemperatureCase {
    const char* name;
    MeasurementRecords records;
    double ambient_C;
    double gain_dB;
};

class GainOverTemperature : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(GainOverTemperature, InterpolatesOnTheRecordsScale) {
    const auto& c = GetParam();
    EXPECT_NEAR(corrections(c.records).s21_dB(25e9, "BAND1", "HI", c.ambient_C), c.gain_dB, 1e-9);
}

// On the chamber scale the lookup temperature is the ambient minus 6: 36 gives 30, halfway from 20
// to 40, so 11 dB. 25 gives 19, below the first record, so it holds at 10. 46 gives 40 and 50
// gives 44, and both hold at 12.
const MeasurementRecords kChamber{record(20, 10), record(40, 12)};
const MeasurementRecords kChamberReversed{record(40, 12), record(20, 10)};
// These ambients lie 6 above their chamber temperatures, so 36 gives 11.6 on either scale: it is
// 16/20 of the way from 20 to 40, which adds 1.6 dB to 10.
const MeasurementRecords kConverter{record(14, 10, 20.0), record(34, 12, 40.0)};

INSTANTIATE_TEST_SUITE_P(
    Cases, GainOverTemperature,
    ::testing::Values(TemperatureCase{"ChamberBetween", kChamber, 36, 11},
                      TemperatureCase{"ChamberBelowHeld", kChamber, 25, 10},
                      TemperatureCase{"ChamberAboveHeld", kChamber, 50, 12},
                      TemperatureCase{"ChamberAtRecord", kChamber, 46, 12},
                      TemperatureCase{"DataOrderDoesNotMatter", kChamberReversed, 36, 11},
                      TemperatureCase{"DataOrderDoesNotMatterBelow", kChamberReversed, 25, 10},
                      TemperatureCase{"ConverterMiddle", kConverter, 30, 11},
                      TemperatureCase{"ConverterOffMiddle", kConverter, 36, 11.6},
                      TemperatureCase{"SingleRecordAnyTemperature", {record(25, 7)}, -40, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GainCorrections, DefaultTemperatureIsLookupAt19OnTheChamberScale) {
    const auto c = corrections({record(10, 10), record(30, 12)});
    // With no temperature given the lookup lands at 19: 10 + 2 × 9/20 = 10.9.
    EXPECT_NEAR(c.s21_dB(25e9, "BAND1", "HI"), 10.9, 1e-9);
}

TEST(GainCorrections, InterpolatesInFrequencyWithinEachRecord) {
    const auto c = corrections({record(20, 10), record(40, 12)});
    // 35 GHz lies halfway to the +2 dB point of both records.
    EXPECT_NEAR(c.s21_dB(35e9, "BAND1", "HI", 36), 12, 1e-9);
}

TEST(GainCorrections, SelectsBandAndGainStateInAnyLetterCase) {
    const auto c = corrections(
        {record(25, 10, std::nullopt, "BAND1", "HI"), record(25, 20, std::nullopt, "BAND1", "LO"),
         record(25, 30, std::nullopt, "BAND2", "HI"), record(35, 40, std::nullopt, "BAND1", "HI")});
    // BAND1 LO has a single record, so its gain holds at any temperature.
    EXPECT_NEAR(c.s21_dB(25e9, "BAND1", "LO"), 20, 1e-9);
    EXPECT_NEAR(c.s21_dB(25e9, "BAND2", "HI"), 30, 1e-9);
    const auto selected = c.gain_measurements_for("BAND1", "HI");
    ASSERT_EQ(selected.size(), 2u);
    // Matching records keep their order in the list.
    EXPECT_EQ(selected[0]->chamber_temp_C, 25);
    EXPECT_EQ(selected[1]->chamber_temp_C, 35);
    EXPECT_EQ(band_scpi_from(*selected[0]), "BAND1");
    // Letter case does not count (as for SCPI values everywhere), blanks do.
    EXPECT_NEAR(c.s21_dB(25e9, "band2", "hi"), 30, 1e-9);
    EXPECT_EQ(c.gain_measurements_for("Band1", "hI").size(), 2u);
    for (const char* band : {" BAND1", "BAND1 ", "BAND 1"})
        EXPECT_THROW(c.s21_dB(25e9, band, "HI"), MissingKeyError) << band;
    EXPECT_THROW(c.s21_dB(25e9, "BAND1", "HI "), MissingKeyError);
}

TEST(GainCorrections, FirstRecordSetsTheScaleForAll) {
    // The first record carries converter temperatures, a later one does not: no value to place it.
    EXPECT_THROW(corrections({record(20, 10, 26.0), record(40, 12)}).s21_dB(25e9, "BAND1", "HI"),
                 MissingKeyError);
    // The other way round the chamber scale is used and every record has a chamber temperature.
    EXPECT_NEAR(corrections({record(20, 10), record(40, 12, 46.0)}).s21_dB(25e9, "BAND1", "HI", 36),
                11, 1e-9);
}

TEST(GainCorrections, UnreadableBodyFailsEveryTime) {
    MeasurementRecords records{record(20, 10), record(40, 12)};
    records[1].contents = "# GHz S DB\n20 oops\n";
    const auto c = corrections(records);
    // A failed read is not remembered as a value, so the second lookup throws as well. Although 19
    // falls below the first record, the damaged second body still fails the lookup.
    EXPECT_THROW(c.s21_dB(25e9, "BAND1", "HI"), TouchstoneError);
    EXPECT_THROW(c.s21_dB(25e9, "BAND1", "HI"), TouchstoneError);
    EXPECT_THROW(s21_dB(25e9, records[1].contents), TouchstoneError);
}

// A damaged body or an unknown band quotes only the start of the offending text, however long,
// at every lookup.
TEST(GainCorrections, MessagesQuoteLongTextsShort) {
    const std::string long_text(1'000'000, 'x');
    MeasurementRecords records{record(20, 10), record(40, 12)};
    records[1].contents = "# GHz S DB\n20 " + long_text + "\n";
    const auto c = corrections(records);
    struct Lookup {
        std::string band;
        std::string state;
    };
    // The first two lookups reach the damaged body; the last two fail on an unknown band or an
    // unknown gain state.
    const Lookup lookups[] = {
        {"BAND1", "HI"}, {"BAND1", "HI"}, {long_text, "HI"}, {"BAND1", long_text}};
    for (const Lookup& lookup : lookups) {
        try {
            c.s21_dB(25e9, lookup.band, lookup.state);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
            // The quote breaks off with an ellipsis and is followed by the text's size, which for
            // a million characters begins with 100000.
            EXPECT_NE(message.find("xxx...' (100000"), std::string::npos) << message.substr(0, 300);
        }
    }
}

TEST(GainCorrections, KeptBodiesGiveTheSameResultsAsFreshReads) {
    MeasurementRecords records;
    // Chamber temperatures -10, 5, 20, 35 and 50 get gains 30, 29.7, 29.6, 29.7 and 30, so the
    // curve bends and each span has its own slope.
    for (int t = 0; t < 5; ++t) records.push_back(record(-10 + 15 * t, 30 - 0.4 * t + 0.1 * t * t));
    const auto c = corrections(records);
    for (double ambient : {-20.0, 0.0, 12.5, 31.0, 61.0, 70.0}) {
        for (double f : {19e9, 22.5e9, 33.3e9, 41e9}) {
            // Without keeping: the same steps over fresh reads of each body.
            std::vector<double> xs;
            std::vector<double> ys;
            for (const auto& r : records) {
                xs.push_back(r.chamber_temp_C);
                ys.push_back(s21_dB(f, r.contents));
            }
            // The reference rule is the chamber scale at the ambient minus 6, with the first gain
            // below the first record and the last gain at or above the last record. Ambients -20
            // and 70 test both holds, and 19 and 41 GHz lie outside the bodies' frequencies.
            const double t = ambient - 6.0;
            double expected = ys.front();
            if (t >= xs.back())
                expected = ys.back();
            else
                for (std::size_t k = 0; k + 1 < xs.size(); ++k)
                    if (xs[k] <= t && t < xs[k + 1])
                        expected = ys[k] + (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]) * (t - xs[k]);
            // Repeated lookups must agree exactly, not just within a tolerance.
            EXPECT_EQ(c.s21_dB(f, "BAND1", "HI", ambient), c.s21_dB(f, "BAND1", "HI", ambient));
            EXPECT_NEAR(c.s21_dB(f, "BAND1", "HI", ambient), expected, 1e-12)
                << ambient << " " << f;
        }
    }
}

TEST(GainCorrections, SharesTheRecordList) {
    auto list = std::make_shared<const MeasurementRecords>(MeasurementRecords{record(25, 10)});
    const GainCorrections c(list);
    EXPECT_EQ(c.shared_gain_measurements().get(), list.get());
    // The corrections keep the list alive after the caller drops its own pointer.
    list.reset();
    EXPECT_NEAR(c.s21_dB(25e9, "BAND1", "HI"), 10, 1e-9);
    // A null list is refused at construction, not at the first lookup.
    EXPECT_THROW(GainCorrections(nullptr), PreconditionError);
}

}  // namespace
