/*
 * Loads the program's look from compiled-in resources. Each reader first makes sure the resources
 * are registered, then reads the whole file or throws std::runtime_error naming the path and Qt's
 * reason. The style sheet is read and prepared once and then kept for the life of the process; the
 * icon, the schematic and the font are loaded again on each call.
 */
#include "widgets/look.h"

#include <QFile>
#include <QFontDatabase>
#include <cstdio>
#include <stdexcept>

static void init_gui_qrc() {
    Q_INIT_RESOURCE(gui);
    Q_INIT_RESOURCE(font);
}

namespace look {
namespace {

const QString kStylesheetDir = QStringLiteral(":/widgets/stylesheet");
const QString kImagesDir = QStringLiteral(":/widgets/images");

QByteArray read_whole(const QString& path) {
    init_gui_resources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open '" + path.toStdString() +
                                 "': " + file.errorString().toStdString());
    return file.readAll();
}

}  // namespace

void init_gui_resources() {
    // A function-local static is initialised only once, even when the first calls come from
    // several threads, so the resources are registered exactly once.
    static const bool done = (init_gui_qrc(), true);
    (void)done;
}

QString icons_path() {
    return kStylesheetDir + QStringLiteral("/icons");
}

QString prepare_stylesheet(QString text, const QString& icons_path) {
    // Replaces every occurrence in the copied argument; text without the marker comes back
    // unchanged.
    return text.replace(QStringLiteral("$ICONS_PATH"), icons_path);
}

const QString& stylesheet() {
    static const QString text = prepare_stylesheet(
        QString::fromUtf8(read_whole(kStylesheetDir + QStringLiteral("/stylesheet.css"))),
        icons_path());
    return text;
}

bool add_application_font(const QString& path) {
    init_gui_resources();
    // addApplicationFont returns -1 when the platform cannot load the file; the font id it returns
    // on success is not kept.
    if (QFontDatabase::addApplicationFont(path) == -1) {
        std::fputs("WARNING: failed to load Velmora on this platform\n", stdout);
        std::fflush(stdout);
        return false;
    }
    return true;
}

void add_application_fonts() {
    add_application_font(kStylesheetDir + QStringLiteral("/fonts/Velmora_v3_Regular_02.ttf"));
}

QIcon icon() {
    QPixmap pixmap;
    // Named, so that only the one image plug-in is loaded and not every one tried in turn.
    pixmap.loadFromData(read_whole(kImagesDir + QStringLiteral("/Koravel.ico")), "ICO");
    return QIcon(pixmap);
}

QByteArray schematic_data() {
    return read_whole(kImagesDir + QStringLiteral("/schematic.svg"));
}

QPixmap schematic_from(const QByteArray& data) {
    QPixmap pixmap;
    pixmap.loadFromData(data, "SVG");
    return pixmap;
}

QPixmap schematic() {
    return schematic_from(schematic_data());
}

}  // namespace look
