#include "user_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "paths.h"

std::string to_str(Keys key) {
    switch (key) {
        case Keys::if_ip_address:
            return "if ip address";
        case Keys::lo_ip_address:
            return "lo ip address";
        case Keys::xmu_ip_address:
            return "xmu ip address";
    }
    return {};
}

namespace {

// The file's mapping, an empty map for a file without a document, or no value when the file
// cannot be read as settings.
std::optional<YAML::Node> load_mapping(const QString& filename) {
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    try {
        YAML::Node node = YAML::Load(bytes.toStdString());
        if (!node || node.IsNull()) return YAML::Node(YAML::NodeType::Map);
        if (!node.IsMap()) return std::nullopt;
        for (const auto& item : node)
            if (!item.first.IsScalar()) return std::nullopt;
        return node;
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

}  // namespace

UserSettings::UserSettings()
    : UserSettings(QDir(user_data_dir()).filePath(QStringLiteral("settings.yaml"))) {}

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
    auto mapping = load_mapping(filename_);
    if (!mapping) return false;
    settings_ = *mapping;
    return true;
}

bool UserSettings::save() {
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

    YAML::Emitter out;
    emit_plain_data(out, settings_);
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
