#include "controller/file_dialog.h"

#include <QFileDialog>

namespace controller {

namespace {

SaveFileDialog& replacement() {
    static SaveFileDialog dialog;
    return dialog;
}

}  // namespace

std::optional<QString> get_save_file_name(QWidget* parent, const QString& title,
                                          const QString& initial_path, const QString& filter) {
    if (replacement()) return replacement()(parent, title, initial_path, filter);
    const QString chosen = QFileDialog::getSaveFileName(parent, title, initial_path, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

void set_save_file_dialog(SaveFileDialog dialog) {
    replacement() = std::move(dialog);
}

}  // namespace controller
