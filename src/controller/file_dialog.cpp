/*
 * Asks the operator for a file to save to or to open, through one Qt QFileDialog that
 * make_save_file_dialog builds and sizes; for opening, that dialog is switched to accept only an
 * existing file. Each of the two requests first looks at a replacement function held in a
 * function-local static. When that function is set, as the setters allow, it answers and no dialog
 * appears. Cancelling, or accepting with no name, gives no value. Beside these, path_in_folder
 * joins a folder and a name for a dialog's start, and write_whole_file writes a file through
 * QSaveFile.
 */
#include "controller/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QSaveFile>
#include <QTreeView>

namespace controller {

namespace {

// The replacement lives in a function-local static, so every caller shares one; it stays empty
// until set_save_file_dialog gives it a function.
SaveFileDialog& replacement() {
    static SaveFileDialog dialog;
    return dialog;
}

OpenFileDialog& open_replacement() {
    static OpenFileDialog dialog;
    return dialog;
}

}  // namespace

std::unique_ptr<QFileDialog> make_save_file_dialog(QWidget* parent, const QString& title,
                                                   const QString& initial_path,
                                                   const QString& filter) {
    // The caller owns the dialog through the unique_ptr, and nothing is shown until exec().
    auto dialog = std::make_unique<QFileDialog>(parent, title, initial_path, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Only Qt's own dialog has these: the name takes what is left, the others (size, kind,
    // date) are as wide as their texts, never cut ("207...tes").
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        // Without this, the last column would take the leftover width instead of the name column.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Set after the general rule, so only column 0 stretches and the others keep
        // ResizeToContents.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        // A floor six wide letters across keeps a column with short texts readable.
        header->setMinimumSectionSize(
            header->fontMetrics().horizontalAdvance(QStringLiteral("MMMMMM")));
        // expandedTo keeps the larger value in each direction: a 600×500 hint becomes 760×500.
        dialog->resize(dialog->sizeHint().expandedTo(QSize(760, 460)));
    }
    // The places beside them ("Computer", home) are shown whole too.
    if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar")))
        places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8);
    return dialog;
}

QString path_in_folder(const QString& folder, const QString& name) {
    // With an empty folder the name stands alone; ("/data", "cal.csv") gives "/data/cal.csv".
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

bool write_whole_file(const QString& path, const std::string& text) {
    // QSaveFile writes to a temporary file and replaces the target only on commit(); otherwise its
    // destructor discards the temporary.
    QSaveFile file(path);
    // The && chain stops at the first failure, so a short write never reaches commit().
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           file.commit();
}

std::optional<QString> get_save_file_name(QWidget* parent, const QString& title,
                                          const QString& initial_path, const QString& filter) {
    // A replacement's answer is returned unchanged, without the empty-name check below.
    if (replacement()) return replacement()(parent, title, initial_path, filter);
    const auto dialog = make_save_file_dialog(parent, title, initial_path, filter);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog->selectedFiles().first();
    // An accepted dialog with an empty name counts as a cancel.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

void set_save_file_dialog(SaveFileDialog dialog) {
    // An empty std::function tests false in get_save_file_name, so the modal dialog is used again.
    replacement() = std::move(dialog);
}

std::optional<QString> get_open_file_name(QWidget* parent, const QString& title,
                                          const QString& initial_path, const QString& filter) {
    if (open_replacement()) return open_replacement()(parent, title, initial_path, filter);
    // Reuses the save dialog's column and sidebar sizing; only the modes change below.
    const auto dialog = make_save_file_dialog(parent, title, initial_path, filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog->selectedFiles().first();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

void set_open_file_dialog(OpenFileDialog dialog) {
    open_replacement() = std::move(dialog);
}

}  // namespace controller
