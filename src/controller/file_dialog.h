#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace controller {

// The one way the controllers ask the operator for a file name to save to: a modal dialog
// by default; tests put an answer in its place. No value when the operator cancels.
using SaveFileDialog = std::function<std::optional<QString>(
    QWidget* parent, const QString& title, const QString& initial_path, const QString& filter)>;

std::optional<QString> get_save_file_name(QWidget* parent, const QString& title,
                                          const QString& initial_path, const QString& filter);

// The same for a file to open (it must exist); tests put an answer in its place too.
using OpenFileDialog = SaveFileDialog;
std::optional<QString> get_open_file_name(QWidget* parent, const QString& title,
                                          const QString& initial_path, const QString& filter);
// Replaces the open dialog; an empty function restores the modal dialog.
void set_open_file_dialog(OpenFileDialog dialog);

// Where a save dialog opens: `name` in the folder saved to last, or `name` alone before that.
QString path_in_folder(const QString& folder, const QString& name);

// Writes `text` as the whole of the file at `path`, in place of what it held only once all of
// it is written (the old file stays whole otherwise). False when it cannot be written.
bool write_whole_file(const QString& path, const std::string& text);

// Replaces the dialog; an empty function restores the modal dialog.
void set_save_file_dialog(SaveFileDialog dialog);

// The save dialog that get_save_file_name() shows, not yet shown. Where the desktop offers no
// dialog of its own, Qt draws one in the window's style, whose font is larger than the one
// its columns are sized for: there the columns take the width of what they show.
std::unique_ptr<QFileDialog> make_save_file_dialog(QWidget* parent, const QString& title,
                                                   const QString& initial_path,
                                                   const QString& filter);

}  // namespace controller
