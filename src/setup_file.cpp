/*
 * Reads and writes the bench set-up as YAML: instrument addresses, cable and output-correction
 * files, and saved output and sweep settings. Reading walks each mapping through Reader::entries
 * with one handler per known key, so an unknown key fails with a suggestion. Each value is checked
 * as it is read, and files are checked by loading them. Every fault becomes a SetupFileError
 * naming the file, line and column. The address and cable key tables drive both reading and
 * writing, so both sides use the same key names.
 */
#include "setup_file.h"

#include <yaml-cpp/yaml.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gain_states.h"
#include "host_address.h"
#include "names.h"
#include "number_text.h"
#include "output_correction.h"
#include "regular_file.h"
#include "touchstone_file.h"

bool operator==(const SetupOutput& a, const SetupOutput& b) {
    return a.frequency_Hz == b.frequency_Hz && a.level_dBm == b.level_dBm && a.band == b.band &&
           a.gain_state == b.gain_state && a.iq_swap == b.iq_swap && a.mod == b.mod;
}

bool operator==(const SetupSweep& a, const SetupSweep& b) {
    return a.start_Hz == b.start_Hz && a.stop_Hz == b.stop_Hz && a.by_step == b.by_step &&
           a.step_Hz == b.step_Hz && a.points == b.points && a.level_dBm == b.level_dBm &&
           a.dwell_ms == b.dwell_ms && a.band == b.band && a.gain_state == b.gain_state &&
           a.iq_swap == b.iq_swap && a.mod == b.mod && a.rf_off_at_end == b.rf_off_at_end;
}

// Paths are compared as text, so two set-ups naming one file by different spellings differ.
bool operator==(const BenchSetup& a, const BenchSetup& b) {
    return a.if_address == b.if_address && a.lo_address == b.lo_address &&
           a.xmu_address == b.xmu_address && a.sensor_address == b.sensor_address &&
           a.if_cable == b.if_cable && a.lo_cable == b.lo_cable && a.out_cable == b.out_cable &&
           a.output_correction == b.output_correction && a.output == b.output && a.sweep == b.sweep;
}

// One table for the address keys, giving the YAML key, the instrument label and the member it
// fills; read_setup_text and setup_text both use it. It is built once and returned by reference.
const std::vector<SetupAddressKey>& setup_address_keys() {
    static const std::vector<SetupAddressKey> keys{
        {"if_ip_address", "IF", &BenchSetup::if_address},
        {"lo_ip_address", "LO", &BenchSetup::lo_address},
        {"xmu_ip_address", "XMU", &BenchSetup::xmu_address},
        {"sensor_ip_address", "Sensor", &BenchSetup::sensor_address},
    };
    return keys;
}

// The same table for cable files; the label names the cable in faults, as in "IF cable file".
const std::vector<SetupCableKey>& setup_cable_keys() {
    static const std::vector<SetupCableKey> keys{
        {"if_cable_file", "IF", &BenchSetup::if_cable},
        {"lo_cable_file", "LO", &BenchSetup::lo_cable},
        {"out_cable_file", "XMU output", &BenchSetup::out_cable},
    };
    return keys;
}

namespace {

const char* const kOutputCorrectionKey = "output_correction_file";

// Reads one file's nodes, each fault named with the file, the node's line and column.
class Reader {
  public:
    // name_ starts every fault message; folder_ is the folder that relative file paths are
    // resolved against.
    Reader(std::string name, std::string folder)
        : name_(std::move(name)), folder_(std::move(folder)) {}

    [[noreturn]] void fail(const YAML::Mark& mark, const std::string& reason) const {
        // Without a position, the fault names only the file; yaml-cpp counts lines and columns
        // from zero, hence the +1.
        if (mark.is_null()) throw SetupFileError(name_ + ": " + reason);
        throw SetupFileError(name_ + ": line " + std::to_string(mark.line + 1) + ", column " +
                             std::to_string(mark.column + 1) + ": " + reason);
    }

    // Where a value lies; an empty value where its key does.
    YAML::Mark mark_of(const YAML::Node& node) const {
        // A key given with no value has a null node, so the fault points at the key position that
        // entries() recorded.
        return node.IsNull() ? key_mark_ : node.Mark();
    }

    std::string text(const YAML::Node& node, const std::string& key) const {
        // Empty text and non-scalar nodes (lists, mappings, missing values) are refused alike.
        if (!node.IsScalar() || node.Scalar().empty())
            fail(mark_of(node), "'" + key + "' must be a text");
        if (!is_utf8(node.Scalar())) fail(mark_of(node), "'" + key + "' is not UTF-8 text");
        return node.Scalar();
    }

    double number(const YAML::Node& node, const std::string& key) const {
        // A non-scalar gives no value, so a list or mapping fails with the same message as bad
        // text; infinity and NaN are refused as well.
        const auto value = node.IsScalar() ? parse_double(node.Scalar()) : std::nullopt;
        if (!value || !std::isfinite(*value))
            fail(mark_of(node), "'" + key + "' must be a finite number");
        return *value;
    }

    std::optional<double> optional_number(const YAML::Node& node, const std::string& key) const {
        // A key given with no value, or with YAML null, means no number.
        if (node.IsNull()) return std::nullopt;
        return number(node, key);
    }

    int integer(const YAML::Node& node, const std::string& key, long long min,
                long long max) const {
        const auto value = node.IsScalar() ? parse_integer(node.Scalar()) : std::nullopt;
        // Example for points: 0 or 100001 fails with "from 1 to 100000"; the range check before
        // the cast keeps the value within int.
        if (!value || *value < min || *value > max)
            fail(mark_of(node), "'" + key + "' must be a whole number from " + std::to_string(min) +
                                    " to " + std::to_string(max));
        return static_cast<int>(*value);
    }

    bool boolean(const YAML::Node& node, const std::string& key) const {
        if (node.IsScalar()) {
            const std::string& v = node.Scalar();
            // Only these six spellings are accepted; "yes", "1" and the like are refused.
            if (v == "true" || v == "True" || v == "TRUE") return true;
            if (v == "false" || v == "False" || v == "FALSE") return false;
        }
        fail(mark_of(node), "'" + key + "' must be true or false");
    }

    std::string gain_state(const YAML::Node& node, const std::string& key) const {
        const GainState* state = find_gain_state(text(node, key));
        // The stored name is the gain-state table's own spelling, whatever spelling the file used.
        if (!state) fail(node.Mark(), "'" + key + "' must be High or Low");
        return state->name;
    }

    std::string iq_swap(const YAML::Node& node, const std::string& key) const {
        // Matching ignores case, and the stored value is always "Auto", "On" or "Off"; for
        // example, "ON" becomes "On".
        const std::string value = QString::fromStdString(text(node, key)).toLower().toStdString();
        if (value == "auto") return "Auto";
        if (value == "on") return "On";
        if (value == "off") return "Off";
        fail(node.Mark(), "'" + key + "' must be Auto, On or Off");
    }

    std::string address(const YAML::Node& node, const std::string& key) const {
        const std::string value = text(node, key);
        // parse_host_port gives either a parsed address or a reason; the reason becomes the fault,
        // and the value is kept as written.
        const auto parsed = parse_host_port(value);
        if (const auto* why = std::get_if<std::string>(&parsed)) fail(node.Mark(), *why);
        return value;
    }

    // The path the value names, a relative one beside the set-up file; a fault when there
    // is no such file. `what` names the file in the fault ("IF cable file").
    std::string existing_file(const YAML::Node& node, const std::string& key,
                              const std::string& what) const {
        const QString given = QString::fromStdString(text(node, key));
        // Example: "if.s2p" in a set-up read from the folder /bench becomes /bench/if.s2p;
        // cleanPath then removes "." and ".." parts.
        const QString path = QDir::isAbsolutePath(given)
                                 ? given
                                 : QDir(QString::fromStdString(folder_)).filePath(given);
        const std::string file = QDir::cleanPath(path).toStdString();
        if (!QFileInfo::exists(QString::fromStdString(file)))
            fail(node.Mark(), what + " '" + file + "' does not exist");
        return file;
    }

    // The file checked as a cable correction: it must load as the window loads it.
    std::string cable(const YAML::Node& node, const std::string& key,
                      const std::string& instrument) const {
        const std::string file = existing_file(node, key, instrument + " cable file");
        TouchstoneFile touchstone;
        // The loader's error text follows "IF cable file"; a failed load with no error text gets a
        // plain cannot-be-read message.
        if (!touchstone.load_from_file(file))
            fail(node.Mark(),
                 instrument + " cable file " +
                     touchstone.last_error().value_or("'" + file + "' cannot be read"));
        return file;
    }

    // The file checked as an output correction: it must load as the window loads it.
    std::string output_correction(const YAML::Node& node, const std::string& key) const {
        const std::string file = existing_file(node, key, "output correction file");
        try {
            // The loaded correction is discarded; only whether loading fails matters here.
            OutputCorrection::load(file);
        } catch (const OutputCorrectionError& e) {
            fail(node.Mark(), std::string("output correction file ") + e.what());
        }
        return file;
    }

    // Each entry of the mapping by its key; a key not in `known` is a fault (a slip of the
    // pen would otherwise pass unseen).
    void entries(const YAML::Node& map, const std::string& what,
                 const std::map<std::string, std::function<void(const YAML::Node&)>>& known) const {
        if (!map.IsMap()) fail(mark_of(map), what + " must be a mapping of keys to values");
        // Keys are handled in document order, so the first unknown key fails before any later
        // value is read.
        for (const auto& item : map) {
            if (!item.first.IsScalar()) fail(item.first.Mark(), "a key must be a text");
            const auto found = known.find(item.first.Scalar());
            if (found == known.end()) {
                std::vector<std::string> keys;
                for (const auto& entry : known) keys.push_back(entry.first);
                // When nearest_name finds no close key, the message carries no suggestion.
                const auto nearest = nearest_name(item.first.Scalar(), keys);
                fail(item.first.Mark(), "unknown key '" + item.first.Scalar() + "'" +
                                            (nearest ? "; did you mean '" + *nearest + "'?" : ""));
            }
            // key_mark_ is mutable so that the const checks can point an empty value's fault at
            // its key; it keeps the last key read.
            key_mark_ = item.first.Mark();
            found->second(item.second);
        }
    }

  private:
    std::string name_;
    std::string folder_;
    mutable YAML::Mark key_mark_ = YAML::Mark::null_mark();
};

SetupOutput read_output(const Reader& r, const YAML::Node& node) {
    SetupOutput output;
    // These flags record whether the two required keys appeared, because the output fields alone
    // cannot show whether a key was given.
    bool frequency = false;
    bool level = false;
    r.entries(node, "'output'",
              {{"frequency_Hz",
                [&](const YAML::Node& n) {
                    output.frequency_Hz = r.number(n, "frequency_Hz");
                    frequency = true;
                }},
               {"level_dBm",
                [&](const YAML::Node& n) {
                    output.level_dBm = r.number(n, "level_dBm");
                    level = true;
                }},
               {"band", [&](const YAML::Node& n) { output.band = r.text(n, "band"); }},
               {"gain_state",
                [&](const YAML::Node& n) { output.gain_state = r.gain_state(n, "gain_state"); }},
               {"iq_swap", [&](const YAML::Node& n) { output.iq_swap = r.iq_swap(n, "iq_swap"); }},
               {"mod", [&](const YAML::Node& n) { output.mod = r.boolean(n, "mod"); }}});
    // Band, gain state, IQ swap and mod may be left out, and they then keep SetupOutput's
    // defaults.
    if (!frequency || !level) r.fail(node.Mark(), "'output' needs frequency_Hz and level_dBm");
    return output;
}

SetupSweep read_sweep(const Reader& r, const YAML::Node& node) {
    SetupSweep sweep;
    // Start, stop, step and level accept an empty value as no number; points must lie from 1 to
    // 100000 and dwell_ms from 0 to 3600000.
    r.entries(
        node, "'sweep'",
        {{"start_Hz",
          [&](const YAML::Node& n) { sweep.start_Hz = r.optional_number(n, "start_Hz"); }},
         {"stop_Hz", [&](const YAML::Node& n) { sweep.stop_Hz = r.optional_number(n, "stop_Hz"); }},
         {"by_step", [&](const YAML::Node& n) { sweep.by_step = r.boolean(n, "by_step"); }},
         {"step_Hz", [&](const YAML::Node& n) { sweep.step_Hz = r.optional_number(n, "step_Hz"); }},
         {"points", [&](const YAML::Node& n) { sweep.points = r.integer(n, "points", 1, 100000); }},
         {"level_dBm",
          [&](const YAML::Node& n) { sweep.level_dBm = r.optional_number(n, "level_dBm"); }},
         {"dwell_ms",
          [&](const YAML::Node& n) { sweep.dwell_ms = r.integer(n, "dwell_ms", 0, 3600000); }},
         {"band", [&](const YAML::Node& n) { sweep.band = r.text(n, "band"); }},
         {"gain_state",
          [&](const YAML::Node& n) { sweep.gain_state = r.gain_state(n, "gain_state"); }},
         {"iq_swap", [&](const YAML::Node& n) { sweep.iq_swap = r.iq_swap(n, "iq_swap"); }},
         {"mod", [&](const YAML::Node& n) { sweep.mod = r.boolean(n, "mod"); }},
         {"rf_off_at_end",
          [&](const YAML::Node& n) { sweep.rf_off_at_end = r.boolean(n, "rf_off_at_end"); }}});
    return sweep;
}

}  // namespace

BenchSetup read_setup_text(const std::string& text, const std::string& name,
                           const std::string& folder) {
    const Reader r(name, folder);
    YAML::Node root;
    try {
        // Parse errors become SetupFileError carrying the parser's position.
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        r.fail(e.mark, e.msg);
    }
    BenchSetup setup;
    if (!root || root.IsNull()) return setup;  // an empty set-up changes nothing
    std::map<std::string, std::function<void(const YAML::Node&)>> known;
    for (const SetupAddressKey& key : setup_address_keys())
        known[key.key] = [&r, &setup, key](const YAML::Node& n) {
            setup.*key.address = r.address(n, key.key);
        };
    for (const SetupCableKey& key : setup_cable_keys())
        known[key.key] = [&r, &setup, key](const YAML::Node& n) {
            setup.*key.file = r.cable(n, key.key, key.instrument);
        };
    known[kOutputCorrectionKey] = [&](const YAML::Node& n) {
        setup.output_correction = r.output_correction(n, kOutputCorrectionKey);
    };
    known["output"] = [&](const YAML::Node& n) { setup.output = read_output(r, n); };
    known["sweep"] = [&](const YAML::Node& n) { setup.sweep = read_sweep(r, n); };
    // Exceptions that yaml-cpp raises while the nodes are walked get the same file-and-position
    // form.
    try {
        r.entries(root, "a set-up", known);
    } catch (const YAML::Exception& e) {
        r.fail(e.mark, e.msg);
    }
    return setup;
}

BenchSetup read_setup_file(const std::string& path) {
    const QString name = QString::fromStdString(path);
    QFile file(name);
    std::string why;
    // Existence is checked first, so a missing file gets its own message instead of an open error.
    if (!QFileInfo::exists(name)) throw SetupFileError(path + ": the file does not exist");
    if (!open_regular_file(file, QIODevice::ReadOnly | QIODevice::Text, &why))
        throw SetupFileError(path + ": cannot be read (" + why + ")");
    const QByteArray bytes = file.readAll();
    // A read error after a successful open is caught here, since readAll by itself does not report
    // it.
    if (file.error() != QFileDevice::NoError)
        throw SetupFileError(path + ": cannot be read (" + file.errorString().toStdString() + ")");
    // Relative file paths inside the set-up resolve against the set-up file's own folder.
    return read_setup_text(bytes.toStdString(), path, QFileInfo(name).absolutePath().toStdString());
}

namespace {

// A text value, double-quoted; SetupFileError for one that is not UTF-8 (the reader refuses
// it, and YAML may not hold it).
void emit_text(YAML::Emitter& out, const char* key, const std::string& value) {
    if (!is_utf8(value))
        throw SetupFileError(std::string("the set-up cannot be written: '") + key +
                             "' is not UTF-8 text");
    out << YAML::Key << key << YAML::Value << YAML::DoubleQuoted << value;
}

void emit_number(YAML::Emitter& out, const char* key, const std::optional<double>& value) {
    // An absent number is written as YAML null, which optional_number reads back as no value; a
    // present one is written by number_text.
    out << YAML::Key << key << YAML::Value;
    if (value)
        out << number_text(*value);
    else
        out << YAML::Null;
}

}  // namespace

std::string setup_text(const BenchSetup& setup) {
    YAML::Emitter out;
    out << YAML::Comment("XMU Control set-up") << YAML::BeginMap;
    for (const SetupAddressKey& key : setup_address_keys())
        if (const auto& address = setup.*key.address) emit_text(out, key.key, *address);
    for (const SetupCableKey& key : setup_cable_keys())
        if (const auto& file = setup.*key.file) emit_text(out, key.key, *file);
    if (const auto& file = setup.output_correction) emit_text(out, kOutputCorrectionKey, *file);
    if (const auto& o = setup.output) {
        out << YAML::Key << "output" << YAML::Value << YAML::BeginMap;
        emit_number(out, "frequency_Hz", o->frequency_Hz);
        emit_number(out, "level_dBm", o->level_dBm);
        emit_text(out, "band", o->band);
        // Gain state and IQ swap go out as plain scalars; when read back, they must still match
        // the gain-state table and Auto, On or Off.
        out << YAML::Key << "gain_state" << YAML::Value << o->gain_state;
        out << YAML::Key << "iq_swap" << YAML::Value << o->iq_swap;
        // TrueFalseBool writes "true" and "false", two of the spellings that boolean() accepts.
        out << YAML::Key << "mod" << YAML::Value << YAML::TrueFalseBool << o->mod;
        out << YAML::EndMap;
    }
    if (const auto& s = setup.sweep) {
        out << YAML::Key << "sweep" << YAML::Value << YAML::BeginMap;
        emit_number(out, "start_Hz", s->start_Hz);
        emit_number(out, "stop_Hz", s->stop_Hz);
        out << YAML::Key << "by_step" << YAML::Value << YAML::TrueFalseBool << s->by_step;
        emit_number(out, "step_Hz", s->step_Hz);
        out << YAML::Key << "points" << YAML::Value << s->points;
        emit_number(out, "level_dBm", s->level_dBm);
        out << YAML::Key << "dwell_ms" << YAML::Value << s->dwell_ms;
        emit_text(out, "band", s->band);
        out << YAML::Key << "gain_state" << YAML::Value << s->gain_state;
        out << YAML::Key << "iq_swap" << YAML::Value << s->iq_swap;
        out << YAML::Key << "mod" << YAML::Value << YAML::TrueFalseBool << s->mod;
        out << YAML::Key << "rf_off_at_end" << YAML::Value << YAML::TrueFalseBool
            << s->rf_off_at_end;
        out << YAML::EndMap;
    }
    out << YAML::EndMap;
    // The emitter's error state is checked once, after the whole map has been emitted.
    if (!out.good()) throw SetupFileError("the set-up cannot be written: " + out.GetLastError());
    // The emitter's buffer is copied by its size, and a final newline is added.
    return std::string(out.c_str(), out.size()) + "\n";
}

void write_setup_file(const std::string& path, const BenchSetup& setup) {
    std::string text;
    try {
        text = setup_text(setup);
    } catch (const SetupFileError& e) {
        // The path is added to the message here, since setup_text does not know it.
        throw SetupFileError(path + ": " + e.what());
    }
    QSaveFile file(QString::fromStdString(path));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an open
    // failure, a short write or a failed commit leaves any earlier set-up file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit())
        throw SetupFileError(path + ": cannot be written (" + file.errorString().toStdString() +
                             ")");
}
