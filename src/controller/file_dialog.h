#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace controller {

// The one way the controllers ask the operator for a file name to save to: a modal dialog
// by default; tests put an answer in its place. No value when the operator cancels.
using SaveFileDialog = std::function<std::optional<QString>(
    QWidget* parent, const QString& title, const QString& initial_path, const QString& filter)>;

std::optional<QString> get_save_file_name(QWidget* parent, const QString& title,
                                          const QString& initial_path, const QString& filter);

// Replaces the dialog; an empty function restores the modal dialog.
void set_save_file_dialog(SaveFileDialog dialog);

}  // namespace controller
