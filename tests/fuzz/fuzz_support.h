#pragma once

// What the fuzz targets share: a check that stops the run where it fails, the check every
// refusal must pass, and a folder of the process's own for files written and read back.
#include <unistd.h>

#include <QDir>
#include <QString>
#include <string>
#include <string_view>

namespace fuzz {

// Stops the run right here: libFuzzer keeps the input and the stack.
inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

inline bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A refusal names the file (when `name` is given), and after "line N" (N from 1 up) or the
// name a reason follows.
inline void require_refusal(std::string_view what, std::string_view name = {}) {
    if (!name.empty()) {
        require(starts_with(what, std::string(name) + ": "));
        what.remove_prefix(name.size() + 2);
    }
    if (starts_with(what, "line ")) {
        what.remove_prefix(5);
        std::size_t digits = 0;
        while (digits < what.size() && what[digits] >= '0' && what[digits] <= '9') ++digits;
        require(digits > 0 && what[0] != '0');
        what.remove_prefix(digits);
        require(starts_with(what, ": ") || starts_with(what, ", "));
        what.remove_prefix(2);
    }
    require(!what.empty());
}

// "/tmp/xmu-fuzz-<pid>", made on first use; files in it are overwritten run after run.
inline const QString& scratch_folder() {
    static const QString folder = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("xmu-fuzz-%1").arg(getpid()));
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

}  // namespace fuzz
