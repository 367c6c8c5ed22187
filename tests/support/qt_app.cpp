/*
 * Gives back the Qt application, creating one only when none exists yet.
 */
#include "support/qt_app.h"

#include <QCoreApplication>

QCoreApplication* ensure_core_application() {
    if (QCoreApplication::instance()) return QCoreApplication::instance();
    // Static, because the application keeps using argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "xmu-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return &app;
}
