/*
 * Runs the External Corrections panel: it loads or clears the IF, LO and XMU output cable
 * corrections and the output correction, explains why a load failed, downloads the factory
 * calibration data, and shows the files in force and the output correction's points. The three
 * cable buttons share load(), each driven by a static Row, while the output correction has its own
 * handler. Each successful load or clear passes through remember_cables(), which writes all four
 * files to the user settings, and load_remembered_cables() reads them back.
 * update_subview_from_model() blanks every field while the bench is not connected.
 */
#include "controller/corrections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>
#include <iostream>

#include "controller/file_dialog.h"
#include "controller/guarded.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "factory_download.h"
#include "model.h"
#include "unit_text.h"
#include "user_settings.h"
#include "widgets/mainwindow.h"

namespace controller {

// One row of the External Corrections panel.
struct Corrections::Row {
    // The text traced when this row's button is handled.
    const char* trace_line;
    // The view's file field; no value or an empty text asks for the correction to be cleared.
    std::optional<QString> (widgets::MainWindow::*filename)() const;
    // Null while no correction of this row is loaded.
    const TouchstoneFile* (Model::*correction)() const;
    void (Model::*clear)();
    // False when the file cannot be loaded; the model's last_correction_error() may then hold the
    // reader's reason.
    bool (Model::*load)(const std::string&);
    // Shown in green after a clear that removed a loaded correction.
    const char* cleared;
    const char* loaded;
    // Followed by the warning; short, so that the window shows the warning's end (the
    // frequency) as well as its start.
    const char* loaded_with_warning;
};

namespace {

// The last component of a path, as the operator typed it.
QString last_component(const QString& path) {
    // cleanPath drops a trailing slash first, so "data/cal/" gives "cal" rather than an empty
    // name.
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// The reader's reason without the path it starts with, which the message names already:
// "line 7: 'x' is not a number".
QString reason_after_path(const std::string& error, const QString& path) {
    const std::string prefix = path.toStdString() + ": ";
    return QString::fromStdString(
        error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error);
}

// A correction file the settings remember: the cables' and the output correction's.
struct CableKey {
    Keys key;
    // The name the start-up message uses for this file.
    const char* name;  // "IF cable file"
    // The file in force; no value: none.
    std::function<std::optional<std::string>(const Model&)> file;
    // Loads the remembered file at start.
    bool (Model::*load)(const std::string&);
};

// No value both when nothing is loaded and when the loaded correction has no file name.
std::optional<std::string> file_of(const TouchstoneFile* correction) {
    if (!correction || !correction->filename()) return std::nullopt;
    return correction->filename();
}

// The order here is the order of the problems in load_remembered_cables()' message.
const CableKey cable_keys[] = {
    {Keys::if_cable_file, "IF cable file",
     [](const Model& m) { return file_of(m.if_in_corrections()); }, &Model::load_if_in_corrections},
    {Keys::lo_cable_file, "LO cable file",
     [](const Model& m) { return file_of(m.lo_in_corrections()); }, &Model::load_lo_in_corrections},
    {Keys::out_cable_file, "XMU output cable file",
     [](const Model& m) { return file_of(m.xmu_out_corrections()); },
     &Model::load_xmu_out_corrections},
    {Keys::output_correction_file, "output correction",
     [](const Model& m) -> std::optional<std::string> {
         // An output correction keeps its name as a plain string, so an empty name counts as no
         // file.
         const OutputCorrection* correction = m.output_correction();
         if (!correction || correction->filename().empty()) return std::nullopt;
         return correction->filename();
     },
     &Model::load_output_correction},
};

}  // namespace

// Every key is written each time, a cleared one as no value, so a correction cleared in the panel
// is no longer loaded at the next start. Paths are stored absolute so they do not depend on the
// working directory then.
void remember_cables(const Model& model) {
    auto& settings = user_settings();
    for (const CableKey& cable : cable_keys) {
        std::optional<std::string> file = cable.file(model);
        if (file) file = QFileInfo(QString::fromStdString(*file)).absoluteFilePath().toStdString();
        settings.set(cable.key, file);
    }
    // A failed save is only logged; the loaded corrections stay in force.
    if (!settings.save())
        std::cerr << "ERROR cannot save the cable files to '" << settings.filename().toStdString()
                  << "'" << std::endl;
}

QString load_remembered_cables(Model& model) {
    const auto& settings = user_settings();
    QStringList problems;
    for (const CableKey& cable : cable_keys) {
        const auto file = settings.get(cable.key);
        if (!file || file->empty()) continue;
        const QString name = QString::fromStdString(*file);
        QString why;
        // Existence is checked before loading, so a missing file gets a plain reason rather than
        // the reader's.
        if (!QFileInfo::exists(name))
            why = QStringLiteral("'%1' does not exist").arg(last_component(name));
        else if (!std::invoke(cable.load, model, *file))
            why = QStringLiteral("'%1': %2")
                      .arg(last_component(name),
                           reason_after_path(
                               model.last_correction_error().value_or("cannot be read"), name));
        if (!why.isEmpty())
            problems << QStringLiteral("%1 %2").arg(QString::fromLatin1(cable.name), why);
    }
    if (problems.isEmpty()) return {};
    return QStringLiteral("*Remembered cable corrections not loaded: ") +
           problems.join(QStringLiteral("; "));
}

// The text pair of one row of the output correction's points table.
std::pair<QString, QString> correction_point_texts(double frequency_Hz, double correction_dB) {
    return {QString::fromStdString(format_frequency_Hz(frequency_Hz)),
            QString::fromStdString(shown_quantity(correction_dB, Unit::dB))};
}

void Corrections::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::load_if_in_corrections_clicked, this,
                    &Corrections::load_if_in_corrections, "controller.load_if_in_corrections()");
    connect_guarded(view_, &widgets::MainWindow::load_lo_in_corrections_clicked, this,
                    &Corrections::load_lo_in_corrections, "controller.load_lo_in_corrections()");
    connect_guarded(view_, &widgets::MainWindow::load_xmu_out_corrections_clicked, this,
                    &Corrections::load_xmu_out_corrections,
                    "controller.load_xmu_out_corrections()");
    connect_guarded(view_, &widgets::MainWindow::load_output_correction_clicked, this,
                    &Corrections::load_output_correction, "controller.load_output_correction()");
    connect_guarded(view_, &widgets::MainWindow::download_calibration_clicked, this,
                    &Corrections::download_xmu_out_corrections,
                    "controller.download_xmu_out_corrections()");
}

// Shared by the three cable rows: an empty field clears, otherwise the file is loaded, and each
// outcome that changes or refuses something ends with a full update cycle.
void Corrections::load(const Row& row) {
    trace(row.trace_line);
    view_->clear_error();
    // std::invoke rather than `model_->*member`: GCC 12 miscompiles the latter under
    // -fsanitize=vptr when the pointer is a member of a polymorphic class.
    const std::optional<QString> filename = std::invoke(row.filename, *view_);
    // With an empty field and nothing loaded, nothing happens at all, not even an update cycle.
    if (!filename || filename->isEmpty()) {
        if (std::invoke(row.correction, *model_)) {
            std::invoke(row.clear, *model_);
            remember_cables(*model_);
            view_->show_success(QString::fromUtf8(row.cleared));
            update_view_from_model();
        }
        return;
    }
    // The settings are left as they were on failure, so the file remembered before is still the
    // one loaded at the next start.
    if (!std::invoke(row.load, *model_, filename->toStdString())) {
        display_load_corrections_error_for(*filename);
        update_view_from_model();
        return;
    }
    remember_cables(*model_);
    // The warning comes from the loaded file's S21 data; without one the load counts as plain
    // success.
    const TouchstoneFile* correction = std::invoke(row.correction, *model_);
    if (const auto warning = correction ? correction->s21_warning() : std::nullopt)
        // Amber: neither the green of plain success nor the red of a refusal.
        view_->show_warning(QString::fromUtf8(row.loaded_with_warning) +
                            QStringLiteral("; warning: ") + QString::fromStdString(*warning));
    else
        view_->show_success(QString::fromUtf8(row.loaded));
    update_view_from_model();
}

void Corrections::load_if_in_corrections() {
    static const Row row{"controller.load_if_in_corrections()",
                         &widgets::MainWindow::if_in_corrections_filename,
                         &Model::if_in_corrections,
                         &Model::clear_if_in_corrections,
                         &Model::load_if_in_corrections,
                         "IF corrections cleared successfully",
                         "IF corrections loaded successfully",
                         "IF corrections loaded"};
    load(row);
}

void Corrections::load_lo_in_corrections() {
    static const Row row{"controller.load_lo_in_corrections()",
                         &widgets::MainWindow::lo_in_corrections_filename,
                         &Model::lo_in_corrections,
                         &Model::clear_lo_in_corrections,
                         &Model::load_lo_in_corrections,
                         "LO corrections cleared successfully",
                         "LO corrections loaded successfully",
                         "LO corrections loaded"};
    load(row);
}

void Corrections::load_xmu_out_corrections() {
    static const Row row{"controller.load_xmu_out_corrections()",
                         &widgets::MainWindow::xmu_out_corrections_filename,
                         &Model::xmu_out_corrections,
                         &Model::clear_xmu_out_corrections,
                         &Model::load_xmu_out_corrections,
                         "XMU corrections cleared successfully",
                         "XMU corrections loaded successfully",
                         "XMU corrections loaded"};
    load(row);
}

// Kept apart from load(): an OutputCorrection is not a TouchstoneFile, and its success message
// names the range it covers.
void Corrections::load_output_correction() {
    trace("controller.load_output_correction()");
    view_->clear_error();
    const std::optional<QString> filename = view_->output_correction_filename();
    if (!filename || filename->isEmpty()) {
        if (model_->output_correction()) {
            model_->clear_output_correction();
            remember_cables(*model_);
            view_->show_success(QStringLiteral("Output correction cleared successfully"));
            update_view_from_model();
        }
        return;
    }
    const QString name = last_component(*filename);
    // Checked first, as for the remembered files, so a missing file never reaches the reader.
    if (!QFileInfo::exists(*filename)) {
        view_->show_error(QStringLiteral("*file '%1' does not exist").arg(name));
        update_view_from_model();
        return;
    }
    if (!model_->load_output_correction(filename->toStdString())) {
        view_->show_error(QStringLiteral("*could not read output correction '%1': %2")
                              .arg(name, reason_after_path(model_->last_correction_error().value_or(
                                                               "cannot be read"),
                                                           *filename)));
        update_view_from_model();
        return;
    }
    remember_cables(*model_);
    view_->show_success(
        QStringLiteral("Output correction loaded successfully: %1")
            .arg(QString::fromStdString(model_->output_correction()->range_text())));
    update_view_from_model();
}

// Narrows the cause step by step: missing, present but not a regular file (a folder, for one), not
// openable for reading, and only then a parse failure, with the reader's reason when the model
// kept one.
void Corrections::display_load_corrections_error_for(const QString& filename) {
    const QFileInfo info(filename);
    const QString name = last_component(filename);
    if (!info.exists()) {
        view_->show_error(QStringLiteral("*file '%1' does not exist").arg(name));
    } else if (!info.isFile()) {
        view_->show_error(QStringLiteral("*error: '%1' is not a file").arg(name));
    } else {
        // Opened only to test readability and closed at once; nothing is read here.
        QFile file(filename);
        const bool readable = file.open(QIODevice::ReadOnly);
        file.close();
        if (!readable)
            view_->show_error(QStringLiteral("cannot open file '%1'").arg(name));
        else if (const auto& error = model_->last_correction_error())
            view_->show_error(QStringLiteral("*could not parse touchstone file '%1': %2")
                                  .arg(name, reason_after_path(*error, filename)));
        else
            view_->show_error(QStringLiteral("*could not parse touchstone file '%1'").arg(name));
    }
}

// Asks where to save, suggesting the folder of the last successful download joined with the
// bench's factory data folder name. A cancelled dialog returns with no message.
void Corrections::download_xmu_out_corrections() {
    trace("controller.download_xmu_out_corrections()");
    view_->clear_error();
    const auto chosen = get_save_file_name(
        view_, QStringLiteral("Save as..."),
        path_in_folder(last_download_path_,
                       QString::fromStdString(factory_data_folder_name(*model_))),
        QString());
    if (!chosen) return;

    // The busy cursor lasts until the function returns, on either outcome.
    WaitCursor wait;
    // A returned text is the reason the download failed; no value means the file was saved.
    if (const auto error = download_factory_data(*model_, *chosen)) {
        view_->show_error(QString::fromStdString(*error));
        return;
    }
    // Updated only on success, so a failed download does not move the next suggestion.
    last_download_path_ = QFileInfo(*chosen).absolutePath();
    view_->show_success(QStringLiteral("'%1' saved successfully").arg(last_component(*chosen)));
}

// Mirrors the model into the panel; it runs in every update cycle, so the fields always show the
// files in force rather than what was last typed.
void Corrections::update_subview_from_model() {
    // While disconnected, the four fields and the points table are blanked even if corrections
    // stay loaded in the model.
    if (!model_->is_connected()) {
        view_->set_if_in_corrections_filename(std::nullopt);
        view_->set_lo_in_corrections_filename(std::nullopt);
        view_->set_xmu_out_corrections_filename(std::nullopt);
        view_->set_output_correction_filename(std::nullopt);
        view_->set_output_correction_points({});
        return;
    }
    auto name_of = [](const TouchstoneFile* correction) -> std::optional<QString> {
        if (!correction || !correction->filename()) return std::nullopt;
        return QString::fromStdString(*correction->filename());
    };
    view_->set_if_in_corrections_filename(name_of(model_->if_in_corrections()));
    view_->set_lo_in_corrections_filename(name_of(model_->lo_in_corrections()));
    view_->set_xmu_out_corrections_filename(name_of(model_->xmu_out_corrections()));
    const OutputCorrection* output = model_->output_correction();
    view_->set_output_correction_filename(
        output && !output->filename().empty()
            ? std::optional(QString::fromStdString(output->filename()))
            : std::nullopt);
    // Each point pairs the i-th frequency with the i-th correction; the table is empty when no
    // output correction is loaded.
    std::vector<std::pair<QString, QString>> points;
    if (output)
        for (std::size_t i = 0; i < output->frequencies_Hz().size(); ++i)
            points.push_back(
                correction_point_texts(output->frequencies_Hz()[i], output->corrections_dB()[i]));
    view_->set_output_correction_points(points);
}

}  // namespace controller
