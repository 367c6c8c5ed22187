#include "user_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <iostream>

#include "number_text.h"
#include "paths.h"
#include "regular_file.h"

std::string to_str(Keys key) {
    switch (key) {
        case Keys::if_ip_address:
            return "if ip address";
        case Keys::lo_ip_address:
            return "lo ip address";
        case Keys::xmu_ip_address:
            return "xmu ip address";
        case Keys::sensor_ip_address:
            return "sensor ip address";
        case Keys::if_cable_file:
            return "if cable file";
        case Keys::lo_cable_file:
            return "lo cable file";
        case Keys::out_cable_file:
            return "out cable file";
        case Keys::output_correction_file:
            return "output correction file";
    }
    return {};
}

const std::vector<Keys>& all_keys() {
    static const std::vector<Keys> keys{Keys::if_ip_address,  Keys::lo_ip_address,
                                        Keys::xmu_ip_address, Keys::sensor_ip_address,
                                        Keys::if_cable_file,  Keys::lo_cable_file,
                                        Keys::out_cable_file, Keys::output_correction_file};
    return keys;
}

namespace {

// What the settings keep of values they do not set themselves, written out, at most: a file
// of three addresses and three file names has no use for more, and a value built of aliases to
// aliases would otherwise be written out in full (a few hundred bytes can stand for gigabytes).
constexpr std::size_t kept_text_budget = 4096;
// What one node costs at least when written out (punctuation, line end, indentation).
constexpr std::size_t node_cost = 4;

void warn(const QString& filename, const std::string& text) {
    std::cerr << "warning: settings file '" << filename.toStdString() << "': " << text << std::endl;
}

// The file's mapping, an empty map for a file without a document, or no value when the file
// cannot be read as settings. `unreadable` tells why the file could not be read at all.
std::optional<YAML::Node> load_mapping(const QString& filename, std::string* unreadable = nullptr) {
    QFile file(filename);
    if (!open_regular_file(file, QIODevice::ReadOnly | QIODevice::Text, unreadable))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (unreadable) *unreadable = file.errorString().toStdString();
        return std::nullopt;
    }
    try {
        YAML::Node node = YAML::Load(bytes.toStdString());
        if (!node || node.IsNull()) return YAML::Node(YAML::NodeType::Map);
        if (!node.IsMap()) return std::nullopt;
        // A key written twice counts once, with its last value: as a save writes it back.
        YAML::Node unique(YAML::NodeType::Map);
        for (const auto& item : node) {
            if (!item.first.IsScalar()) return std::nullopt;
            unique[item.first.Scalar()] = item.second;
        }
        return unique;
    } catch (const YAML::Exception&) {
        return std::nullopt;
    }
}

void emit_plain_data(YAML::Emitter& out, const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Map:
            out << YAML::BeginMap;
            for (const auto& item : node) {
                out << YAML::Key << item.first.Scalar() << YAML::Value;
                emit_plain_data(out, item.second);
            }
            out << YAML::EndMap;
            break;
        case YAML::NodeType::Sequence:
            out << YAML::BeginSeq;
            for (const auto& item : node) emit_plain_data(out, item);
            out << YAML::EndSeq;
            break;
        case YAML::NodeType::Scalar:
            // Kept as written: a quoted text stays quoted, a number stays a number.
            if (node.Tag() == "!")
                out << YAML::DoubleQuoted << node.Scalar();
            else
                out << node.Scalar();
            break;
        default:
            out << YAML::Null;
            break;
    }
}

// Takes what `node` costs written out (an aliased part each time it appears) from `budget`;
// false, as soon as it is known, when the budget does not cover it. Visits at most
// budget / node_cost nodes, however many the aliases stand for.
bool within_budget(const YAML::Node& node, std::size_t& budget) {
    const std::size_t cost = node_cost + (node.IsScalar() ? node.Scalar().size() : 0);
    if (cost > budget) return false;
    budget -= cost;
    if (node.IsMap()) {
        for (const auto& item : node)
            if (!within_budget(item.first, budget) || !within_budget(item.second, budget))
                return false;
    } else if (node.IsSequence()) {
        for (const auto& item : node)
            if (!within_budget(item, budget)) return false;
    }
    return true;
}

// A key of the program's own whose value it set: always written.
bool is_own_entry(const std::string& key, const YAML::Node& value) {
    if (!value.IsScalar()) return false;
    for (const Keys k : all_keys())
        if (key == to_str(k)) return true;
    return false;
}

// One entry as a mapping of its own, written out.
std::size_t written_size(const std::string& key, const YAML::Node& value) {
    YAML::Emitter out;
    out << YAML::BeginMap << YAML::Key << key << YAML::Value;
    emit_plain_data(out, value);
    out << YAML::EndMap;
    return out.size();
}

}  // namespace

namespace {

SettingsSession current_session = SettingsSession::real;

}  // namespace

QString settings_filename(SettingsSession session) {
    return QDir(user_data_dir())
        .filePath(session == SettingsSession::debug ? QStringLiteral("settings-debug.yaml")
                                                    : QStringLiteral("settings.yaml"));
}

void use_settings_session(SettingsSession session) {
    current_session = session;
    user_settings() = UserSettings();
}

SettingsSession settings_session() {
    return current_session;
}

std::optional<BenchAddresses> start_up_defaults(SettingsSession session) {
    if (session != SettingsSession::debug) return std::nullopt;
    return BenchAddresses{"simulated-if", "simulated-lo", "simulated-xmu", "simulated-sensor"};
}

UserSettings::UserSettings() : UserSettings(settings_filename(current_session)) {}

UserSettings::UserSettings(QString filename)
    : filename_(std::move(filename)), settings_(YAML::NodeType::Map) {
    read();
}

bool UserSettings::exists() const {
    return QFileInfo::exists(filename_);
}

std::optional<std::string> UserSettings::get(Keys key) const {
    if (settings_.size() == 0) return std::nullopt;
    const YAML::Node value = settings_[to_str(key)];
    if (!value || !value.IsScalar()) return std::nullopt;
    return value.Scalar();
}

void UserSettings::set(Keys key, const std::optional<std::string>& value) {
    if (value) {
        YAML::Node text(*value);
        text.SetTag("!");  // an address is always text, even when it looks like a number
        settings_[to_str(key)] = text;
    } else {
        settings_.remove(to_str(key));
    }
}

bool UserSettings::read() {
    std::string unreadable;
    auto mapping = load_mapping(filename_, &unreadable);
    if (!unreadable.empty() && QFileInfo::exists(filename_))
        warn(filename_, "cannot be read (" + unreadable + "); no addresses are remembered");
    if (!mapping) return false;
    // A value of the program's own that is not UTF-8 text is no address or file name it could
    // use, and could not be written back as it was read.
    for (const Keys key : all_keys()) {
        const YAML::Node value = static_cast<const YAML::Node&>(*mapping)[to_str(key)];
        if (value && value.IsScalar() && !is_utf8(value.Scalar())) {
            warn(filename_, "the value of '" + to_str(key) + "' is not UTF-8 text; it is left out");
            mapping->remove(to_str(key));
        }
    }
    settings_ = *mapping;
    return true;
}

bool UserSettings::save() {
    // A FIFO or device in its place is neither read for a backup nor replaced: either could
    // wait for good.
    if (!is_regular_or_missing(filename_)) {
        warn(filename_, "not a regular file; the settings are not saved");
        return false;
    }
    if (settings_.size() == 0) {
        clear();
        return true;
    }
    if (!make_user_data_dir() && !QFileInfo(filename_).dir().exists()) return false;

    // Hand-made content that we could not read is never lost silently.
    if (exists() && !load_mapping(filename_)) {
        const QString backup = filename_ + QStringLiteral(".bak");
        QFile::remove(backup);
        if (!QFile::copy(filename_, backup)) return false;
    }

    // Kept values go in while they fit the budget; the measure is taken before anything is
    // written out in full.
    YAML::Node written(YAML::NodeType::Map);
    std::size_t budget = kept_text_budget;
    for (const auto& item : settings_) {
        const std::string key = item.first.Scalar();
        if (!is_own_entry(key, item.second)) {
            std::size_t estimate = budget;
            const std::size_t size =
                within_budget(item.first, estimate) && within_budget(item.second, estimate)
                    ? written_size(key, item.second)
                    : budget + 1;
            if (size > budget) {
                warn(filename_, "the value of '" + key + "' is left out: the values kept for " +
                                    "others may take " + std::to_string(kept_text_budget) +
                                    " bytes written out, and it takes more");
                continue;
            }
            budget -= size;
        }
        written[key] = item.second;
    }
    YAML::Emitter out;
    emit_plain_data(out, written);
    if (!out.good()) return false;
    QSaveFile file(filename_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    QByteArray bytes(out.c_str(), static_cast<int>(out.size()));
    bytes += '\n';
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void UserSettings::clear() {
    settings_ = YAML::Node(YAML::NodeType::Map);
    if (exists()) QFile::remove(filename_);
}

bool UserSettings::make_user_data_dir() const {
    return QDir().mkpath(QFileInfo(filename_).absolutePath());
}

UserSettings& user_settings() {
    static UserSettings instance;
    return instance;
}
