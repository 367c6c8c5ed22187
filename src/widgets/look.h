#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The shipped look of the program: style sheet, application font, icon and schematic.
// All of them are compiled in as resources, so the program runs from any folder.
namespace look {

// Folder of the style sheet's icons, as a path the style sheet can use.
QString icons_path();

// The style sheet text, read once: "stylesheet.css" with every "$ICONS_PATH" replaced by
// icons_path(). Throws std::runtime_error when the file cannot be read.
const QString& stylesheet();
// The same preparation for any style-sheet text.
QString prepare_stylesheet(QString text, const QString& icons_path);

// Registers the application font; prints a warning on standard output when it cannot.
void add_application_fonts();
// Registers the font at `path`; false (after the warning) when the platform cannot load it.
bool add_application_font(const QString& path);

// The application icon, from "Koravel.ico". Throws when the file cannot be read.
QIcon icon();
// The schematic picture, from "schematic.svg". Throws when the file cannot be read.
QPixmap schematic();
// The same in two steps: the file's bytes (throws when it cannot be read), and the picture
// drawn from them, which is what takes the time.
QByteArray schematic_data();
QPixmap schematic_from(const QByteArray& data);

// Makes sure the resources of the gui library are registered.
void init_gui_resources();

}  // namespace look
