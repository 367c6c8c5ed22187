/*
 * Reads a factory band table with yaml-cpp and turns it into band definitions; it also supplies
 * the shipped tables from Qt resources. bands() collects the band suffixes from the top-level
 * keys. convert() indexes every key and builds one definition per frequency band by adding each
 * suffix to the base names in the two mapping tables. value_of() serves the unit keys. The shipped
 * tables are read once into a static map, which the two accessors look up by stem.
 */
#include "factory_cal_file/orvel_bands_yaml.h"

#include <QDir>

#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "errors.h"
#include "number_text.h"
#include "resources.h"

namespace {

constexpr std::string_view kBandName = "BandName";

// Base names of a band's keys and the definition keys they become, in definition order.
struct KeyMapping {
    const char* base;
    const char* key;
};
// For suffix "3", "LoIn_Freq3" becomes the LO frequency entry; every base listed here must exist
// for each frequency band.
constexpr KeyMapping kTopLevelKeys[] = {
    {"LoIn_Freq", kLoFrequencyKey},
    {"LoIn_Pow", kLoRmsPowerKey},
    {"IfIn_FreqLow", kIfMinFrequencyKey},
    {"IfIn_FreqHigh", kIfMaxFrequencyKey},
    {"Rf_FreqLow", kRfMinFrequencyKey},
    {"Rf_FreqHigh", kRfMaxFrequencyKey},
    {"Rf_BW", kRfBandwidthKey},
    {"Rf_Bpf", kRfBandpassFilterKey},
    {"BandScpi", kScpiKey},
};
// These two go into a nested map stored under the RF frequency calculation key, not at the top
// level.
constexpr KeyMapping kCalculationKeys[] = {
    {"Rf_MixerCoeff", kIfCoefficientKey},
    {"LoIn_MulCoeff", kLoCoefficientKey},
};

// The text of a top-level key, which must be a text scalar.
std::string key_text(const YAML::Node& key) {
    // A key that is itself a map or a list is rejected here, before its value is examined.
    if (!key.IsScalar()) throw ParseError("factory band table: a top-level key is not a text");
    const BandValue value = scalar_value_from_yaml(key);
    if (!value.is_text())
        throw ParseError("factory band table: top-level key " +
                         quoted_excerpt(value.display_text()) + " is not a text");
    return value.as_text();
}

}  // namespace

// This is a prefix test, so "BandName" alone and "BandNameX" both match. substr clamps its length,
// so keys shorter than the prefix are handled without error.
bool is_band_name(std::string_view key) {
    return key.substr(0, kBandName.size()) == kBandName;
}

// "BandName12" gives "12"; "BandName" alone gives an empty suffix.
std::string band_name(std::string_view key) {
    return std::string(key.size() > kBandName.size() ? key.substr(kBandName.size())
                                                     : std::string_view());
}

// The comparison is exact and case-sensitive, so "ifpower" is kept as a frequency band.
bool is_detector_band(std::string_view name) {
    return name == "IfPower" || name == "LOPower";
}

OrvelBandsYaml::OrvelBandsYaml(const std::string& contents) {
    try {
        root_ = YAML::Load(contents);
    } catch (const YAML::Exception& e) {
        throw ParseError(std::string("factory band table is not readable YAML: ") + e.what());
    }
}

std::vector<std::string> OrvelBandsYaml::bands() const {
    std::vector<std::string> suffixes;
    std::unordered_set<std::string> seen;
    // `seen` drops repeated key texts, so each suffix appears once, at its first position.
    auto take = [&](const YAML::Node& key) {
        const std::string text = key_text(key);
        if (is_band_name(text) && seen.insert(text).second) suffixes.push_back(band_name(text));
    };
    switch (root_.Type()) {
        case YAML::NodeType::Map:
            for (const auto& entry : root_) take(entry.first);
            break;
        case YAML::NodeType::Sequence:
            // In a list, each item is checked as if it were a key, so every item must be a text
            // scalar.
            for (const auto& item : root_) take(item);
            break;
        case YAML::NodeType::Scalar:
            // A lone text holds no keys; a lone number or boolean is no table at all.
            if (!scalar_value_from_yaml(root_).is_text())
                throw ParseError("factory band table is a single value, not a map");
            break;
        // This covers null and undefined roots, such as an empty input text.
        default:
            throw ParseError("factory band table is empty");
    }
    return suffixes;
}

YAML::Node OrvelBandsYaml::value_of(const std::string& key) const {
    std::optional<YAML::Node> found;
    // All entries are scanned, with no early exit, so a repeated key yields its last value.
    // Non-scalar keys are skipped here rather than rejected. Callers check IsMap first, because
    // the loop reads entries as key/value pairs.
    for (const auto& entry : root_) {
        if (!entry.first.IsScalar()) continue;
        const BandValue k = scalar_value_from_yaml(entry.first);
        if (k.is_text() && k.as_text() == key) found.emplace(entry.second);
    }
    return found ? *found : YAML::Node(YAML::NodeType::Undefined);
}

std::string OrvelBandsYaml::frequency_units() const {
    if (!root_.IsMap()) throw MissingKeyError("factory band table has no 'FreqUnit'");
    const YAML::Node node = value_of("FreqUnit");
    if (!node.IsDefined()) throw MissingKeyError("factory band table has no 'FreqUnit'");
    return std::string(trim(band_value_from_yaml(node).display_text()));
}

std::string OrvelBandsYaml::power_units() const {
    if (!root_.IsMap()) throw MissingKeyError("factory band table has no 'PowUnit'");
    const YAML::Node node = value_of("PowUnit");
    if (!node.IsDefined()) throw MissingKeyError("factory band table has no 'PowUnit'");
    return std::string(trim(band_value_from_yaml(node).display_text()));
}

BandDefinitions OrvelBandsYaml::convert() const {
    BandDefinitions definitions;
    const std::vector<std::string> suffixes = bands();
    // Returning before the map check makes a lone text, or a list with no band names, give an
    // empty result instead of an error; a list holding band names fails on the next line.
    if (suffixes.empty()) return definitions;
    if (!root_.IsMap()) throw ParseError("factory band table is a list, not a map");

    // Every top-level key is a text (bands() checked it); a repeated key keeps its last value.
    std::unordered_map<std::string, YAML::Node> index;
    // (YAML::Node's assignment would rewrite the node it refers to: rebind by emplacing.)
    for (const auto& entry : root_) {
        std::string key = key_text(entry.first);
        // Erasing first makes the last occurrence win; emplace alone would keep the first one.
        index.erase(key);
        index.emplace(std::move(key), entry.second);
    }

    // For base "Rf_BW" and suffix "2", the key is "Rf_BW2". A missing key throws, and the whole
    // conversion is abandoned.
    auto required = [&](const char* base, const std::string& suffix) {
        const std::string key = base + suffix;
        const auto found = index.find(key);
        if (found == index.end())
            throw MissingKeyError("factory band table: band " + quoted_excerpt(suffix) +
                                  " has no key " + quoted_excerpt(key));
        return band_value_from_yaml(found->second);
    };

    for (const std::string& suffix : suffixes) {
        const BandValue name = required(kBandName.data(), suffix);
        // A detector band is recognised by its BandName value, e.g. BandName4: LOPower. Its other
        // keys are never looked up, so they may be absent. A BandName that is not a text is
        // treated as a frequency band.
        if (name.is_text() && is_detector_band(name.as_text())) continue;
        BandValue::Map entries;
        for (const auto& mapping : kTopLevelKeys)
            entries.insert_or_assign(mapping.key, required(mapping.base, suffix));
        BandValue::Map calculation;
        for (const auto& mapping : kCalculationKeys)
            calculation.insert_or_assign(mapping.key, required(mapping.base, suffix));
        entries.insert_or_assign(kRfFrequencyCalculationKey, BandValue(std::move(calculation)));
        // Each suffix occurs once, because bands() removed duplicates.
        definitions.insert_or_assign(suffix, BandDefinition(suffix, std::move(entries)));
    }
    return definitions;
}

BandDefinitions process_bands(const std::string& text) {
    return OrvelBandsYaml(text).convert();
}

const std::map<std::string, std::string>& factory_band_files() {
    // The static local is filled on first call only, so a resource that goes missing later is not
    // noticed. Files come in name order, and dropping the last five characters strips ".yaml":
    // "old_bands.yaml" becomes "old_bands".
    static const std::map<std::string, std::string> files = [] {
        init_core_resources();
        std::map<std::string, std::string> out;
        const QDir folder(QStringLiteral(":/factory_cal_file/data"));
        for (const QString& name :
             folder.entryList({QStringLiteral("*.yaml")}, QDir::Files, QDir::Name)) {
            const QByteArray bytes = read_resource(folder.filePath(name));
            out.emplace(name.left(name.size() - 5).toStdString(), bytes.toStdString());
        }
        return out;
    }();
    return files;
}

namespace {

// Throws when the resource set has no table with this stem.
const std::string& shipped(const char* stem) {
    const auto& files = factory_band_files();
    const auto it = files.find(stem);
    if (it == files.end())
        throw std::runtime_error(std::string("shipped factory band table '") + stem +
                                 ".yaml' is missing");
    return it->second;
}

}  // namespace

const std::string& default_bands_file_contents() {
    return shipped("default_bands");
}
const std::string& old_bands_file_contents() {
    return shipped("old_bands");
}
