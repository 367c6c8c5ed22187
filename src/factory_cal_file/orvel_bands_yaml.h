#pragma once

#include <yaml-cpp/yaml.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bands/bands.h"

// A factory band table: one flat YAML mapping in which every band contributes keys made of a
// base name and the band's suffix ("BandName1", "LoIn_Freq1", ...), plus "FreqUnit" and
// "PowUnit". Converts into a band-definition map keyed by suffix, values copied unchanged.
class OrvelBandsYaml {
  public:
    // Throws ParseError when the text is not readable YAML.
    explicit OrvelBandsYaml(const std::string& contents);

    // Suffixes of the top-level keys that begin with "BandName", in text order. Throws
    // ParseError when a top-level key is not a text, or the data are no map, list or text.
    std::vector<std::string> bands() const;
    // "FreqUnit" / "PowUnit" without blanks around; MissingKeyError when absent.
    std::string frequency_units() const;
    std::string power_units() const;

    // Band definitions keyed by suffix, detector bands left out. MissingKeyError when a
    // frequency band lacks one of its keys (no partial result), ParseError when the data are
    // not a factory band table.
    BandDefinitions convert() const;

  private:
    // The value of a top-level text key (the last one when the key is repeated), or null.
    YAML::Node value_of(const std::string& key) const;

    YAML::Node root_;
};

bool is_band_name(std::string_view key);
std::string band_name(std::string_view key);
bool is_detector_band(std::string_view name);

// OrvelBandsYaml(text).convert().
BandDefinitions process_bands(const std::string& text);

// The shipped factory band tables (every .yaml of the factory data folder, read once), by
// stem: "default_bands", "old_bands". Throws std::runtime_error naming the file when missing.
const std::map<std::string, std::string>& factory_band_files();
const std::string& default_bands_file_contents();
const std::string& old_bands_file_contents();
