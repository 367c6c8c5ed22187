/*
 * Saves XDG_DATA_HOME and HOME on construction, points them into a fresh temporary directory, and
 * puts the saved values back on destruction.
 */
#include "support/temp_home.h"

#include <QDir>
#include <QStandardPaths>

#include "paths.h"

TempHome::TempHome() : old_xdg_(qgetenv("XDG_DATA_HOME")), old_home_(qgetenv("HOME")) {
    QDir(dir_.path()).mkpath(QStringLiteral("share"));
    qputenv("XDG_DATA_HOME", QDir(dir_.path()).filePath(QStringLiteral("share")).toUtf8());
    qputenv("HOME", dir_.path().toUtf8());
}

TempHome::~TempHome() {
    qputenv("XDG_DATA_HOME", old_xdg_);
    qputenv("HOME", old_home_);
}

QString TempHome::data_dir() const {
    return user_data_dir();
}
