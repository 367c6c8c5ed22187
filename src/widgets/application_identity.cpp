/*
 * Sets the application name, the version from VERSION and the desktop file name from
 * APPLICATION_ID on Qt's application objects.
 */
#include "widgets/application_identity.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "version.h"

void set_application_identity() {
    QCoreApplication::setApplicationName(QStringLiteral("xmu-control"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(APPLICATION_ID));
}
