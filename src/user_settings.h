#pragma once

#include <yaml-cpp/yaml.h>

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "bench_connection.h"

// The keys of the settings file: the instruments' addresses (as typed, "HOST[:PORT]") and the
// cable correction files and the output correction file in force.
enum class Keys {
    if_ip_address,
    lo_ip_address,
    xmu_ip_address,
    sensor_ip_address,
    if_cable_file,
    lo_cable_file,
    out_cable_file,
    output_correction_file
};
std::string to_str(Keys key);
// Every key, in the file's order.
const std::vector<Keys>& all_keys();

// Which bench a session drives. A session on the simulated bench (--debug) keeps its made-up
// addresses in a settings file of its own, so that it never writes over the real addresses
// that the next real session, and xmu-ctl, connect to.
enum class SettingsSession { real, debug };

// The settings file of a session in the user data folder: "settings.yaml", or
// "settings-debug.yaml" beside it.
QString settings_filename(SettingsSession session);

// From now on UserSettings() and user_settings() are the settings of that session (the file
// read at once); until the first call, those of a real session.
void use_settings_session(SettingsSession session);
SettingsSession settings_session();

// What a session connects to at start when its settings file remembers nothing: no value for
// a real session (the operator types the addresses); for a debug session the simulated
// instruments under names that say what they are ("simulated-if", "simulated-lo",
// "simulated-xmu" and the sensor "simulated-sensor"), as they answer to any name.
std::optional<BenchAddresses> start_up_defaults(SettingsSession session);

// The per-user settings file: the instrument addresses of the last good connection (each as
// typed, a port included) and the cable correction files loaded last.
// Keys it does not know are kept and written back, as long as they take no more than a few
// kilobytes written out (aliases counted each time they stand for their part); a value that
// would take more is left out with a warning on standard error.
class UserSettings {
  public:
    // The settings file of the session (settings_filename()); reads it at once.
    UserSettings();
    // A file of the caller's choice (tests); reads it at once.
    explicit UserSettings(QString filename);

    const QString& filename() const { return filename_; }
    // The settings in memory: a mapping, empty until a read succeeds.
    const YAML::Node& settings() const { return settings_; }

    // True when the file exists now, whether or not it could be read.
    bool exists() const;

    std::optional<std::string> if_ip_address() const { return get(Keys::if_ip_address); }
    void set_if_ip_address(const std::optional<std::string>& v) { set(Keys::if_ip_address, v); }
    std::optional<std::string> lo_ip_address() const { return get(Keys::lo_ip_address); }
    void set_lo_ip_address(const std::optional<std::string>& v) { set(Keys::lo_ip_address, v); }
    std::optional<std::string> xmu_ip_address() const { return get(Keys::xmu_ip_address); }
    void set_xmu_ip_address(const std::optional<std::string>& v) { set(Keys::xmu_ip_address, v); }
    // The optional power sensor's address; no value: none.
    std::optional<std::string> sensor_ip_address() const { return get(Keys::sensor_ip_address); }
    void set_sensor_ip_address(const std::optional<std::string>& v) {
        set(Keys::sensor_ip_address, v);
    }

    // Any key's value; no value when the file has none, or not a text.
    std::optional<std::string> get(Keys key) const;
    // No value removes the key.
    void set(Keys key, const std::optional<std::string>& value);

    // Loads the file; false (map unchanged) when it is missing, unreadable, not a regular file
    // (a FIFO, a device), not YAML or not a mapping. A file holding no document gives an empty
    // map. A file that is there but cannot be read is reported on standard error.
    bool read();
    // Writes the map (atomically: the old file stays whole until the new one is complete), or
    // deletes the file when the map is empty. A file that is there but unreadable as settings
    // is first kept beside it as "settings.yaml.bak". False, with a warning on standard error,
    // when something other than a regular file (a FIFO, a device) has the file's name.
    bool save();
    // Empties the map and deletes the file.
    void clear();
    bool make_user_data_dir() const;

  private:
    QString filename_;
    YAML::Node settings_;
};

// The single instance of the program, created on first use.
UserSettings& user_settings();
