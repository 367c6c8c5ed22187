// libFuzzer target for the settings file. The bytes are read as the file: its values are texts
// or nothing, and saved again the program's own values read back the same. The bytes also make
// settings of values the program can hold (any texts as addresses and file names, as typed or
// picked, or none): saved and read back, each key has its value.
#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "user_settings.h"

using fuzz::require;

namespace {

const QString& path() {
    static const QString name =
        QDir(fuzz::scratch_folder()).filePath(QStringLiteral("settings.yaml"));
    return name;
}

std::map<Keys, std::optional<std::string>> values(const UserSettings& settings) {
    std::map<Keys, std::optional<std::string>> out;
    for (const Keys key : all_keys()) out[key] = settings.get(key);
    return out;
}

void require_read_back(UserSettings& settings) {
    const auto before = values(settings);
    require(settings.save());
    const UserSettings back(path());
    if (values(back) != before && std::getenv("XMU_FUZZ_SHOW")) {
        for (const Keys key : all_keys())
            std::cerr << to_str(key) << ": " << before.at(key).value_or("(none)") << " -> "
                      << values(back).at(key).value_or("(none)") << "\n";
    }
    require(values(back) == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        QFile file(path());
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        require(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                static_cast<qint64>(size));
    }
    UserSettings read(path());
    require(read.settings().IsMap());
    require_read_back(read);

    FuzzedDataProvider in(data, size);
    UserSettings made(path());
    made.clear();
    for (const Keys key : all_keys()) {
        if (!in.ConsumeBool()) continue;
        // Typed or picked in the window: always whole UTF-8.
        const std::string raw = in.ConsumeRandomLengthString(80);
        made.set(key, QString::fromUtf8(raw.data(), static_cast<int>(raw.size())).toStdString());
    }
    if (made.settings().size() > 0) require_read_back(made);
    QFile::remove(path() + QStringLiteral(".bak"));
    return 0;
}
