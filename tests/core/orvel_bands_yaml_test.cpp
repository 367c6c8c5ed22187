/*
 * Tests conversion of a factory band table into BandDefinitions. The table is YAML text whose
 * keys, such as BandName1 and LoIn_Freq1, end in a band suffix. process_bands groups keys by the
 * suffix after BandName, in the order the BandName keys appear. It renames each key to a
 * definition entry and leaves out bands named IfPower or LOPower. Unreadable text, a number key or
 * a missing key makes the whole conversion throw. OrvelBandsYaml exposes a table's units and band
 * list before conversion.
 */
#include <gtest/gtest.h>

#include "bands/bands.h"
#include "errors.h"
#include "factory_cal_file/orvel_bands_yaml.h"

namespace {

// Builds the twelve keys of one band, each ending in suffix. name sets the BandName value, so a
// case can make the band a detector. Rf_FreqLow is "20" and Rf_FreqHigh is "24.0" so tests can see
// values keep their written text.
std::string band_keys(const std::string& suffix, const std::string& name = "Band") {
    return "BandName" + suffix + ": " + name + "\nBandScpi" + suffix + ": BAND" + suffix +
           "\nLoIn_Freq" + suffix + ": 18.0\nLoIn_Pow" + suffix + ": 10\nLoIn_MulCoeff" + suffix +
           ": 1\nIfIn_FreqLow" + suffix + ": 2.0\nIfIn_FreqHigh" + suffix + ": 6.0\nRf_FreqLow" +
           suffix + ": 20\nRf_FreqHigh" + suffix + ": 24.0\nRf_BW" + suffix + ": 4.0\nRf_Bpf" +
           suffix + ": F1\nRf_MixerCoeff" + suffix + ": -1\n";
}

std::vector<std::string> names_of(const BandDefinitions& d) {
    return d.keys();
}

// One band's twelve keys become ten entries. BandName becomes the band's name, and the two
// coefficient keys become the members of "RF Frequency Calculation". Values keep their text, so
// "20" stays "20" and Rf_MixerCoeff's "-1" is the IF coefficient.
TEST(OrvelBandsYaml, ConvertsEveryKeyInDefinitionOrderKeepingKinds) {
    const BandDefinitions d = process_bands("FreqUnit: GHz\nPowUnit: dBm\n" + band_keys("1"));
    ASSERT_EQ(names_of(d), std::vector<std::string>{"1"});
    const BandDefinition& b = *d.find("1");
    EXPECT_EQ(b.entries().keys(),
              (std::vector<std::string>{
                  "LO Frequency GHz", "LO RMS Power dBm", "IF Min Frequency GHz",
                  "IF Max Frequency GHz", "RF Min Frequency GHz", "RF Max Frequency GHz",
                  "RF Bandwidth GHz", "RF Bandpass Filter", "SCPI", "RF Frequency Calculation"}));
    EXPECT_EQ(b.rf_frequency_calculation().keys(),
              (std::vector<std::string>{"IF Coefficient", "LO Coefficient"}));
    EXPECT_EQ(b.rf_min_frequency_GHz().text(), "20");
    EXPECT_EQ(b.rf_max_frequency_GHz().text(), "24.0");
    EXPECT_EQ(b.if_coefficient().text(), "-1");
    EXPECT_EQ(b.scpi(), "BAND1");
    EXPECT_EQ(b.at("RF Bandpass Filter").as_text(), "F1");
}

// name becomes the test name through the lambda in the instantiation. bands lists the expected
// band names in order.
struct ConvertCase {
    const char* name;
    std::string text;
    std::vector<std::string> bands;
};

class OrvelConvert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(OrvelConvert, BandsInKeyOrderWithoutDetectors) {
    EXPECT_EQ(names_of(process_bands(GetParam().text)), GetParam().bands);
}

// A detector band is left out even with no other keys (BareDetector). Only the exact spellings
// count, so IFPOWER and ifpower are ordinary bands. A plain string, or a list with no BandName
// keys, gives no bands instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrvelConvert,
    ::testing::Values(ConvertCase{"DetectorLeftOut",
                                  band_keys("1") + band_keys("2", "IfPower") + band_keys("3"),
                                  {"1", "3"}},
                      ConvertCase{"BareDetector", band_keys("1") + "BandName2: LOPower\n", {"1"}},
                      ConvertCase{"DetectorNameIsCaseSensitive",
                                  band_keys("1", "IFPOWER") + band_keys("2", "ifpower"),
                                  {"1", "2"}},
                      ConvertCase{
                          "KeyOrderNotSuffixValue", band_keys("10") + band_keys("2"), {"10", "2"}},
                      ConvertCase{"EmptySuffix", band_keys(""), {""}},
                      ConvertCase{"PlainText", "just a text", {}},
                      ConvertCase{"ListWithoutBandNames", "- a\n- b\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    std::string text;
};

class OrvelConvertFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(OrvelConvertFails, WholeConversionFails) {
    EXPECT_ANY_THROW(process_bands(GetParam().text));
}

// Empty text and a bare number throw, while a plain word does not. A list item naming a band, a
// number used as a key, and an ordinary band missing its keys each fail the whole table.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrvelConvertFails,
    ::testing::Values(FailCase{"NotYaml", "a: [1, 2"}, FailCase{"Empty", ""},
                      FailCase{"Number", "42"}, FailCase{"NumberKey", band_keys("1") + "7: x\n"},
                      FailCase{"ListWithBandName", "- BandName1\n"},
                      FailCase{"MissingKeyInSecondBand",
                               band_keys("1") + "BandName2: Band\nBandScpi2: BAND2\n"},
                      FailCase{"UpperCaseDetectorNeedsItsKeys", "BandName1: IFPOWER\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message holds the full key, LoIn_Freq2, so it names the band and the key together.
TEST(OrvelBandsYaml, MissingKeyNamesBandAndKey) {
    try {
        process_bands(band_keys("1") + "BandName2: Band\n");
        FAIL();
    } catch (const MissingKeyError& e) {
        EXPECT_NE(std::string(e.what()).find("LoIn_Freq2"), std::string::npos) << e.what();
    }
    // A band's suffix, however long, is quoted by its start only.
    try {
        // The YAML explicit-key form (? ... :) makes a BandName key with a 100000-byte suffix. The
        // message must stay under 300 bytes yet still quote the missing key's start.
        process_bands(band_keys("1") + "? BandName" + std::string(100'000, 'x') + "\n: Band\n");
        FAIL();
    } catch (const MissingKeyError& e) {
        const std::string message = e.what();
        EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
        EXPECT_NE(message.find("'LoIn_Freqxxx"), std::string::npos) << message.substr(0, 300);
    }
}

// Unit values lose surrounding spaces. Without FreqUnit, asking for the unit throws, but convert
// still gives the band, so conversion does not need units.
TEST(OrvelBandsYaml, UnitsAreTrimmedAndOptional) {
    const OrvelBandsYaml table("FreqUnit: '  GHz '\nPowUnit: dBm\n" + band_keys("1"));
    EXPECT_EQ(table.frequency_units(), "GHz");
    EXPECT_EQ(table.power_units(), "dBm");
    EXPECT_EQ(table.bands(), std::vector<std::string>{"1"});
    const OrvelBandsYaml without(band_keys("1"));
    EXPECT_THROW(without.frequency_units(), MissingKeyError);
    EXPECT_EQ(without.convert().size(), 1u);
}

// "BandName" alone is a band name with an empty suffix. The prefix and the detector names are
// case-sensitive, so LoPower is not a detector.
TEST(OrvelBandsYaml, FreeHelpers) {
    EXPECT_TRUE(is_band_name("BandName12"));
    EXPECT_TRUE(is_band_name("BandName"));
    EXPECT_FALSE(is_band_name("bandname1"));
    EXPECT_EQ(band_name("BandName12"), "12");
    EXPECT_EQ(band_name("BandName"), "");
    EXPECT_TRUE(is_detector_band("IfPower"));
    EXPECT_TRUE(is_detector_band("LOPower"));
    EXPECT_FALSE(is_detector_band("LoPower"));
}

// The factory table of each generation converts to that generation's definition file, plus the
// keys only a factory table carries.
TEST(ShippedFactoryTables, ConvertToTheShippedDefinitions) {
    // Each text is held by its address, so the function must return a reference that outlives the
    // loop.
    const std::pair<const std::string*, std::shared_ptr<const BandDefinitions>> generations[] = {
        {&default_bands_file_contents(), default_definitions()},
        {&old_bands_file_contents(), old_definitions()},
    };
    for (const auto& [text, definitions] : generations) {
        const BandDefinitions converted = process_bands(*text);
        ASSERT_EQ(converted.keys(), definitions->keys());
        // Every shipped entry must appear with an equal value. The converted band may add only the
        // four keys checked next, and the size check enforces that.
        for (const auto& [name, definition] : *definitions) {
            const BandDefinition& c = *converted.find(name);
            for (const auto& [key, value] : definition.entries()) {
                ASSERT_TRUE(c.contains(key)) << name << " / " << key;
                EXPECT_EQ(c.at(key), value)
                    << name << " / " << key << ": " << c.at(key).display_text();
            }
            for (const char* key :
                 {kIfMinFrequencyKey, kIfMaxFrequencyKey, kRfBandwidthKey, kRfBandpassFilterKey})
                EXPECT_TRUE(c.contains(key)) << name << " / " << key;
            EXPECT_EQ(c.entries().size(), definition.entries().size() + 4);
        }
        const OrvelBandsYaml table(*text);
        EXPECT_EQ(table.frequency_units(), "GHz");
        EXPECT_EQ(table.power_units(), "dBm");
        // bands() reads the table before conversion, so detectors are still listed.
        EXPECT_EQ(table.bands().size(), definitions->size() + 2);  // the two detector bands
    }
    // Exactly the two generations above are shipped, so a new one must also join this list.
    EXPECT_EQ(factory_band_files().size(), 2u);
}

}  // namespace
