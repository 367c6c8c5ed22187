/*
 * Registers the compiled-in resources once and reads shipped files from them.
 */
#include "resources.h"

#include <QFile>
#include <stdexcept>

// Q_INIT_RESOURCE must stand outside any namespace.
static void init_core_qrc() {
    Q_INIT_RESOURCE(core);
}

void init_core_resources() {
    // A function-local static runs the registration only once, even when called from several
    // threads.
    static const bool done = (init_core_qrc(), true);
    (void)done;
}

QByteArray read_resource(const QString& path) {
    init_core_resources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read shipped file '" + path.toStdString() +
                                 "': " + file.errorString().toStdString());
    return file.readAll();
}
