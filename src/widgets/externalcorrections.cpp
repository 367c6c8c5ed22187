/*
 * Builds the corrections group box. It has four file choosers, three Touchstone cable files and
 * one CSV output correction, each with a translated placeholder. Its Load and Measure buttons are
 * forwarded as signals, and the output correction's points are kept in a two-column table. The
 * file-name accessors and choose_* calls only delegate to the matching chooser. The Measure button
 * stays disabled until set_sensor_connected(true).
 */
#include "widgets/externalcorrections.h"

#include "ui_externalcorrections.h"
#include "ui_touchstone_widget.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace widgets {

ExternalCorrections::ExternalCorrections(QWidget* parent)
    : QGroupBox(parent), ui(std::make_unique<Ui::ExternalCorrections>()) {
    ui->setupUi(this);
    // Each placeholder is kept untranslated here, marked with QT_TRANSLATE_NOOP, and translated in
    // the loop below with the same "ExternalCorrections" context so the translation is found.
    const struct {
        TouchstoneWidget* chooser;
        const char* placeholder;
    } choosers[] = {
        {ui->ifCorrection,
         QT_TRANSLATE_NOOP("ExternalCorrections", "... Please load IF to XMU Input Cable (.s2p)")},
        {ui->loCorrection,
         QT_TRANSLATE_NOOP("ExternalCorrections", "... Please load LO to XMU Input Cable (.s2p)")},
        {ui->xmuCorrection,
         QT_TRANSLATE_NOOP("ExternalCorrections",
                           "... Please load XMU RF Out to DUT Output Cable (.s2p)")},
        {ui->outputCorrection,
         QT_TRANSLATE_NOOP("ExternalCorrections",
                           "... Optional: output correction measured with a sensor (.csv)")},
    };
    for (const auto& c : choosers) {
        // All four choosers, the CSV one included, are set to two ports.
        c.chooser->set_ports(2);
        // The chooser's tab-only focus policy reaches its focus proxy, the file-name field;
        // that field must still take a click.
        c.chooser->ui->filename->setFocusPolicy(Qt::StrongFocus);
        c.chooser->ui->filename->setPlaceholderText(
            QCoreApplication::translate("ExternalCorrections", c.placeholder));
    }
    QObject::connect(ui->loadIF, &QPushButton::clicked, this,
                     &ExternalCorrections::load_if_clicked);
    QObject::connect(ui->loadLO, &QPushButton::clicked, this,
                     &ExternalCorrections::load_lo_clicked);
    QObject::connect(ui->loadXMU, &QPushButton::clicked, this,
                     &ExternalCorrections::load_xmu_clicked);
    // Only the output-correction chooser gets its own dialog title and filter: "CSV tables (*.csv
    // *.CSV)" first, then "All files (*)".
    ui->outputCorrection->set_file_type(
        QCoreApplication::translate("ExternalCorrections", "Open Output Correction"),
        QCoreApplication::translate("ExternalCorrections", "CSV tables") +
            QStringLiteral(" (*.csv *.CSV);;") +
            QCoreApplication::translate("ExternalCorrections", "All files") +
            QStringLiteral(" (*)"));
    QObject::connect(ui->loadOutputCorrection, &QPushButton::clicked, this,
                     &ExternalCorrections::load_output_correction_clicked);
    QObject::connect(ui->measureOutputCorrection, &QPushButton::clicked, this,
                     &ExternalCorrections::measure_output_correction_clicked);
    // The frequency column is sized to fit its texts.
    ui->outputCorrectionTable->horizontalHeader()->setSectionResizeMode(
        0, QHeaderView::ResizeToContents);
    // The button starts disabled, with the tool tip that asks for a power sensor.
    set_sensor_connected(false);
}

ExternalCorrections::~ExternalCorrections() = default;

std::optional<QString> ExternalCorrections::if_filename() const {
    return ui->ifCorrection->filename();
}
void ExternalCorrections::set_if_filename(const std::optional<QString>& filename) {
    ui->ifCorrection->set_filename(filename);
}
std::optional<QString> ExternalCorrections::lo_filename() const {
    return ui->loCorrection->filename();
}
void ExternalCorrections::set_lo_filename(const std::optional<QString>& filename) {
    ui->loCorrection->set_filename(filename);
}
std::optional<QString> ExternalCorrections::xmu_filename() const {
    return ui->xmuCorrection->filename();
}
void ExternalCorrections::set_xmu_filename(const std::optional<QString>& filename) {
    ui->xmuCorrection->set_filename(filename);
}

std::optional<QString> ExternalCorrections::output_correction_filename() const {
    return ui->outputCorrection->filename();
}
void ExternalCorrections::set_output_correction_filename(const std::optional<QString>& filename) {
    ui->outputCorrection->set_filename(filename);
}
void ExternalCorrections::choose_output_correction_filename() {
    ui->outputCorrection->choose_file();
}

void ExternalCorrections::choose_if_filename() {
    ui->ifCorrection->choose_file();
}
void ExternalCorrections::choose_lo_filename() {
    ui->loCorrection->choose_file();
}
void ExternalCorrections::choose_xmu_filename() {
    ui->xmuCorrection->choose_file();
}

void ExternalCorrections::set_correction_points(
    const std::vector<std::pair<QString, QString>>& points) {
    // Existing rows are removed first, so the table shows exactly `points` in order; an empty
    // vector leaves the table empty.
    ui->outputCorrectionTable->setRowCount(0);
    for (const auto& [frequency, correction] : points) add_correction_point(frequency, correction);
}

void ExternalCorrections::add_correction_point(const QString& frequency,
                                               const QString& correction) {
    QTableWidget* table = ui->outputCorrectionTable;
    const int row = table->rowCount();
    // The new row always goes after the last one, so rowCount() grows by one per call.
    table->insertRow(row);
    const QString texts[] = {frequency, correction};
    for (int column = 0; column < 2; ++column) {
        // The table takes ownership of each item it is given. Both cells are right-aligned so the
        // figures line up.
        auto* item = new QTableWidgetItem(texts[column]);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, column, item);
    }
    // Scrolling keeps the newest point in view while a measurement adds points one by one.
    table->scrollToBottom();
}

int ExternalCorrections::correction_point_count() const {
    return ui->outputCorrectionTable->rowCount();
}

void ExternalCorrections::set_sensor_connected(bool connected) {
    ui->measureOutputCorrection->setEnabled(connected);
    // The tool tip says what the button does while it is enabled, and how to enable it while it is
    // not.
    ui->measureOutputCorrection->setToolTip(
        connected
            ? QStringLiteral("Level each point of the Sweep tab's range with the power "
                             "sensor and save what the IF level moved by as an output "
                             "correction")
            : QStringLiteral("Connect a power sensor on Remote Access to measure the output"));
}

}  // namespace widgets
