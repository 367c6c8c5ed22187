/*
 * Builds the per-user data folder path and the log folder inside it, choosing the base folder by
 * platform; nothing is created on disk.
 */
#include "paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

QString user_data_dir() {
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    // An empty or unset LOCALAPPDATA falls back to Qt's generic data location.
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Koravel/Koravel XMU Control"));
#else
    // GenericDataLocation follows XDG_DATA_HOME and falls back to ~/.local/share.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Koravel XMU Control"));
#endif
}

QString log_dir() {
    return QDir(user_data_dir()).filePath(QStringLiteral("logs"));
}
