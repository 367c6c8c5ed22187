/*
 * Builds and queries band tables. parse_band_definitions turns a YAML text into an ordered map of
 * BandDefinition rows and checks only the file's shape. Each typed getter of a row checks its own
 * key when it reads it, so a bad value surfaces at its first use as MissingKeyError or ParseError.
 * The two shipped tables are read from resources through load_shipped into function-local statics
 * and handed out as shared maps that never change. Bands holds one such map and runs every search
 * and frequency equation over it in table order through the Hz getters, so the same checks guard
 * each operation.
 */
#include "bands/bands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "errors.h"
#include "names.h"
#include "number_text.h"
#include "resources.h"
#include "unit_text.h"

namespace {

// Reads the resource ":/bands/<file_name>". A failed read becomes a runtime_error naming the file;
// errors in its content carry the file name through parse_band_definitions.
std::shared_ptr<const BandDefinitions> load_shipped(const char* file_name) {
    const std::string path = std::string(":/bands/") + file_name;
    QByteArray bytes;
    try {
        bytes = read_resource(QString::fromStdString(path));
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("band definition file '") + file_name +
                                 "' is missing: " + e.what());
    }
    // The view points into bytes, which lives until the parse returns; the parsed table keeps its
    // own strings.
    return std::make_shared<const BandDefinitions>(parse_band_definitions(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), file_name));
}

// A band name as the comparison reads it: blanks gone, letters upper case, and a leading word
// "BAND" taken off when a name follows it.
std::string band_name_key(std::string_view name) {
    // Only ASCII a–z are raised to upper case and only spaces and tabs are dropped, so "Band 3a"
    // gives "BAND3A" and then "3A".
    std::string key;
    for (char c : name) {
        if (c == ' ' || c == '\t') continue;
        key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The length test keeps a bare "BAND" (or "band") as its own key instead of turning it into an
    // empty one.
    if (key.size() > 4 && key.compare(0, 4, "BAND") == 0) key.erase(0, 4);
    return key;
}

}  // namespace

bool same_band_name(std::string_view a, std::string_view b) {
    return band_name_key(a) == band_name_key(b);
}

std::string band_range_text(const BandDefinition& definition) {
    return format_frequency_Hz(definition.rf_min_frequency_Hz()) + " \u2013 " +
           format_frequency_Hz(definition.rf_max_frequency_Hz());
}

std::string band_label(const BandDefinition& definition) {
    return definition.name() + " (" + band_range_text(definition) + ")";
}

// Key lookup is exact, letter case included, unlike the lookup of band names.
const BandValue& BandDefinition::at(std::string_view key) const {
    if (const BandValue* value = entries_.find(key)) return *value;
    throw MissingKeyError("band " + quoted_excerpt(name_) + " has no key " + quoted_excerpt(key));
}

// An integer Number converts to a finite double, so only doubles read as .inf or .nan fail here.
void BandDefinition::finite(const Number& number, std::string_view key) const {
    if (!std::isfinite(number.as_double()))
        throw ParseError("band " + quoted_excerpt(name_) + ": " + quoted_excerpt(key) +
                         " is not a finite number: " + number.text());
}

const Number& BandDefinition::number(std::string_view key) const {
    const BandValue& value = at(key);
    if (!value.is_number())
        throw ParseError("band " + quoted_excerpt(name_) + ": " + quoted_excerpt(key) +
                         " is not a number: " + quoted_excerpt(value.display_text()));
    finite(value.as_number(), key);
    return value.as_number();
}

// A finite GHz value can still overflow. 24 gives 24000000000.0 Hz, but anything above about
// 1.8e299 GHz gives infinity and is refused.
double BandDefinition::hertz(const Number& GHz, std::string_view key) const {
    const double Hz = GHz.as_double() * kHzPerGHz;
    if (!std::isfinite(Hz))
        throw ParseError("band " + quoted_excerpt(name_) + ": " + quoted_excerpt(key) +
                         " is beyond any frequency: " + GHz.text());
    return Hz;
}

// Equal ends pass. A missing end or one that is not a number is left for number() to report, so
// this check never hides a MissingKeyError.
void BandDefinition::rf_range_rises() const {
    const BandValue* low = find(kRfMinFrequencyKey);
    const BandValue* high = find(kRfMaxFrequencyKey);
    if (low && high && low->is_number() && high->is_number() &&
        high->as_number().as_double() < low->as_number().as_double())
        throw ParseError("band " + quoted_excerpt(name_) + ": its RF range falls: '" +
                         kRfMaxFrequencyKey + "' " + high->as_number().text() + " is below '" +
                         kRfMinFrequencyKey + "' " + low->as_number().text());
}

const Number& BandDefinition::rf_min_frequency_GHz() const {
    const Number& value = number(kRfMinFrequencyKey);
    // The range is checked on every read, after the key itself, so a falling range fails both ends
    // and every Hz getter built on them.
    rf_range_rises();
    return value;
}

const Number& BandDefinition::rf_max_frequency_GHz() const {
    const Number& value = number(kRfMaxFrequencyKey);
    rf_range_rises();
    return value;
}

// A number or a boolean is accepted and read as its display text, so 5 gives "5" and true gives
// "true".
std::string BandDefinition::scpi() const {
    const BandValue& value = at(kScpiKey);
    if (value.is_map() || value.is_list() || value.is_null())
        throw ParseError("band " + quoted_excerpt(name_) + ": 'SCPI' is not a text");
    return value.display_text();
}

const BandValue::Map& BandDefinition::rf_frequency_calculation() const {
    const BandValue& value = at(kRfFrequencyCalculationKey);
    if (!value.is_map())
        throw ParseError("band " + quoted_excerpt(name_) + ": '" + kRfFrequencyCalculationKey +
                         "' is not a map");
    return value.as_map();
}

// rf_frequency_calculation() throws first when the outer key is missing or is not a map. The error
// for a missing inner key names both levels.
const Number& BandDefinition::nested_number(std::string_view key) const {
    const BandValue* value = rf_frequency_calculation().find(key);
    if (!value)
        throw MissingKeyError("band " + quoted_excerpt(name_) + " has no key '" +
                              kRfFrequencyCalculationKey + "' / " + quoted_excerpt(key));
    if (!value->is_number())
        throw ParseError("band " + quoted_excerpt(name_) + ": " + quoted_excerpt(key) +
                         " is not a number: " + quoted_excerpt(value->display_text()));
    finite(value->as_number(), key);
    return value->as_number();
}

const Number& BandDefinition::if_coefficient() const {
    return nested_number(kIfCoefficientKey);
}
const Number& BandDefinition::lo_coefficient() const {
    return nested_number(kLoCoefficientKey);
}

BandDefinitions parse_band_definitions(std::string_view yaml_text, const std::string& source_name) {
    BandValue root;
    try {
        // A YAML error becomes a runtime_error naming the source; other exceptions pass through
        // unchanged.
        root = parse_yaml(yaml_text);
    } catch (const ParseError& e) {
        throw std::runtime_error("band definition file '" + source_name + "': " + e.what());
    }
    BandDefinitions definitions;
    // An empty text parses to nothing and yields an empty table, not an error.
    if (root.is_null()) return definitions;
    if (!root.is_map())
        throw std::runtime_error("band definition file '" + source_name +
                                 "' does not hold a map of bands");
    // Rows keep the order of the YAML map, and that order sets the order every search in Bands
    // walks.
    for (const auto& [name, value] : root.as_map()) {
        if (!value.is_map())
            throw std::runtime_error("band definition file '" + source_name + "': band " +
                                     quoted_excerpt(name) + " is not a map of keys");
        // Names are looked up without regard to case: two that differ only in case would make
        // one of them unreachable.
        for (const auto& known : definitions)
            if (known.first != name && same_name(known.first, name))
                throw std::runtime_error("band definition file '" + source_name + "': bands " +
                                         quoted_excerpt(known.first) + " and " +
                                         quoted_excerpt(name) + " differ only in letter case");
        // Only the shape is checked here. Each row keeps its map as read, and its keys are
        // validated when a getter reads them.
        definitions.insert_or_assign(name, BandDefinition(name, value.as_map()));
    }
    return definitions;
}

std::shared_ptr<const BandDefinitions> default_definitions() {
    // A function-local static is initialised once, even with concurrent callers. If load_shipped
    // throws, nothing is stored and the next call tries again.
    static const std::shared_ptr<const BandDefinitions> definitions =
        load_shipped("default_definitions.yaml");
    return definitions;
}

std::shared_ptr<const BandDefinitions> old_definitions() {
    static const std::shared_ptr<const BandDefinitions> definitions =
        load_shipped("old_definitions.yaml");
    return definitions;
}

Bands::Bands() : Bands(default_definitions()) {}

Bands::Bands(std::shared_ptr<const BandDefinitions> definitions)
    : definitions_(std::move(definitions)) {
    // Every method dereferences definitions_ without a check, so a null map is refused here.
    if (!definitions_) throw PreconditionError("a band table needs a definition map");
}

// Two passes are made. The first compares whole names with same_name and the second compares
// band_name_key forms, so a row whose name matches outright wins even when an earlier row matches
// only loosely.
const BandDefinition* Bands::find(std::string_view band_name) const {
    for (const auto& entry : *definitions_)
        if (same_name(entry.first, band_name)) return &entry.second;
    for (const auto& entry : *definitions_)
        if (same_band_name(entry.first, band_name)) return &entry.second;
    return nullptr;
}

const BandDefinition& Bands::definition(const std::string& band_name) const {
    if (const BandDefinition* d = find(band_name)) return *d;
    throw MissingKeyError("no band " + quoted_excerpt(band_name) + " in the band table");
}

std::vector<std::string> Bands::scpi_commands() const {
    std::vector<std::string> all;
    all.reserve(definitions_->size());
    // Each scpi() call throws when a band's SCPI value is missing or is a list, map or null, so
    // one bad row fails the whole list.
    for (const auto& entry : *definitions_) all.push_back(scpi_command_from(entry.second));
    // One entry per value as the one rule reads them: the first spelling stays.
    std::vector<std::string> out;
    // The search is quadratic, which suits tables of a dozen rows. Unlike remove_duplicates,
    // spellings that same_name equates count only once.
    for (const auto& scpi : all)
        if (std::none_of(out.begin(), out.end(),
                         [&](const std::string& known) { return same_name(known, scpi); }))
            out.push_back(scpi);
    return out;
}

double Bands::minimum_output_frequency_Hz() const {
    // Starting at +infinity lets the first band replace it; an empty table returns it unchanged.
    double minimum = std::numeric_limits<double>::infinity();
    for (const auto& entry : *definitions_) {
        const double f = entry.second.rf_min_frequency_Hz();
        if (minimum > f) minimum = f;
    }
    return minimum;
}

double Bands::maximum_output_frequency_Hz() const {
    double maximum = -std::numeric_limits<double>::infinity();
    for (const auto& entry : *definitions_) {
        const double f = entry.second.rf_max_frequency_Hz();
        if (maximum < f) maximum = f;
    }
    return maximum;
}

std::optional<std::string> Bands::find_band_by_output_frequency(double freq_Hz) const {
    for (const auto& [name, definition] : *definitions_) {
        // Bands are tried in table order and the first whose closed range holds the frequency
        // wins, so where two ranges overlap the earlier row is named.
        if (freq_Hz < definition.rf_min_frequency_Hz()) continue;
        if (freq_Hz > definition.rf_max_frequency_Hz()) continue;
        return name;
    }
    return std::nullopt;
}

std::string Bands::neighbours_text(double freq_Hz) const {
    const BandDefinition* below = nullptr;
    const BandDefinition* above = nullptr;
    // Only bands lying wholly below or wholly above the frequency count. On ties the earlier row
    // stays, since the comparisons are strict. At 27.5 GHz, with band 2 ending at 27 GHz and band
    // 3a starting at 28 GHz, both are named.
    for (const auto& entry : *definitions_) {
        const BandDefinition& d = entry.second;
        if (d.rf_max_frequency_Hz() < freq_Hz &&
            (!below || d.rf_max_frequency_Hz() > below->rf_max_frequency_Hz()))
            below = &d;
        if (d.rf_min_frequency_Hz() > freq_Hz &&
            (!above || d.rf_min_frequency_Hz() < above->rf_min_frequency_Hz()))
            above = &d;
    }
    std::string text;
    if (below)
        text = "band " + below->name() + " ends at " +
               format_frequency_Hz(below->rf_max_frequency_Hz());
    if (above) {
        if (!text.empty()) text += ", ";
        text += "band " + above->name() + " starts at " +
                format_frequency_Hz(above->rf_min_frequency_Hz());
    }
    return text;
}

std::string Bands::listing() const {
    std::string text;
    for (const auto& entry : *definitions_) {
        if (!text.empty()) text += ", ";
        text += band_label(entry.second);
    }
    return text;
}

std::optional<std::string> Bands::find_band_by_scpi(const std::string& scpi_value,
                                                    std::optional<double> lo_freq_Hz) const {
    for (const auto& [name, definition] : *definitions_) {
        if (!same_name(definition.scpi(), scpi_value)) continue;
        // An LO frequency of 0 is read as none given, so the first SCPI match wins.
        if (!lo_freq_Hz || *lo_freq_Hz == 0.0) return name;
        // This is an exact double comparison: the stored GHz value times 1000000000.0 must equal
        // the caller's hertz value. A matching row without an LO key throws MissingKeyError.
        if (definition.lo_frequency_Hz() == *lo_freq_Hz) return name;
    }
    return std::nullopt;
}

std::optional<std::string> Bands::find_band_in_use(const std::string& scpi_value,
                                                   double lo_freq_Hz) const {
    // When lo_freq_Hz is 0, both calls run the same search.
    if (auto band = find_band_by_scpi(scpi_value, lo_freq_Hz)) return band;
    return find_band_by_scpi(scpi_value);
}

double Bands::calculate_if_Hz(const std::string& band, double lo_freq_Hz,
                              double output_freq_Hz) const {
    const BandDefinition& d = definition(band);
    const double c_if = d.if_coefficient().as_double();
    const double c_lo = d.lo_coefficient().as_double();
    if (c_if == 0.0)
        throw PreconditionError("band " + quoted_excerpt(band) +
                                " has an IF coefficient of 0: no IF frequency follows");
    // Take c_LO = 1 and c_IF = -1: f_LO = 20 GHz and f_out = 16 GHz give (16 - 20) / -1 = 4 GHz.
    return (output_freq_Hz - c_lo * lo_freq_Hz) / c_if;
}

double Bands::calculate_output_frequency_Hz(const std::string& band, double lo_freq_Hz,
                                            double if_freq_Hz) const {
    // This is the inverse of calculate_if_Hz: 1 × 20 GHz + (-1) × 4 GHz gives back the 16 GHz.
    const BandDefinition& d = definition(band);
    return d.lo_coefficient().as_double() * lo_freq_Hz +
           d.if_coefficient().as_double() * if_freq_Hz;
}

std::string scpi_command_from(const BandDefinition& definition) {
    return definition.scpi();
}

// Matching here is exact and case-sensitive; the hash set makes each check constant time on
// average.
std::vector<std::string> remove_duplicates(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& item : items)
        if (seen.insert(item).second) out.push_back(item);
    return out;
}
