#pragma once

#include <QFile>
#include <QString>
#include <string>

// Files the program opens by name on its own (settings, link logs) must be regular files:
// opening a FIFO waits for its other end, and reading a device may never end. These open
// without waiting and refuse anything else, as if the file could not be opened.

// True when `path` names a regular file (through symbolic links) or nothing at all.
bool is_regular_or_missing(const QString& path);

// Opens `file` (its file name set) with `mode` when it names a regular file, or nothing yet
// and `mode` writes (it is then created). Never waits. False with the reason otherwise.
bool open_regular_file(QFile& file, QIODevice::OpenMode mode, std::string* reason = nullptr);
