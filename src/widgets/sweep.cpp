/*
 * Runs the output sweep's panel: it builds the inputs and the results table, keeps Step and Points
 * in line with the range, and enables each input from four flags: bench link, sensor link, sweep
 * running and something to save. Each setter of one of those flags ends in update_inputs_enabled,
 * so the enabled states are worked out from all four together each time. follow_range runs on
 * every edit of start, stop, step or points, and a guard flag keeps the field it writes from
 * feeding back. add_result appends a row, grows the widest message seen and refits the Message
 * column; clear_results resets that width.
 */
#include "widgets/sweep.h"

#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidgetItem>
#include <algorithm>

#include "gain_states.h"
#include "output_planner.h"
#include "sweep_plot.h"  // and the core sweep
#include "ui_sweep.h"
#include "widgets/band.h"

namespace widgets {

namespace {

// The first entry of both the band and the IQ swap lists, so band() and iq_swap() return this text
// when nothing more precise is chosen.
const QString kAuto = QString::fromLatin1(kAutoBand);
// Indices into the headers set in the constructor: Measured is the sixth column, Message the
// seventh and last, which add_result's cell array and fit_message_column both rely on.
constexpr int kMeasuredColumn = 5;
constexpr int kMessageColumn = 6;

// LEVEL breaks out of the switch to the final return, so every path returns an edit, a value
// outside the enum included.
UnitLineEdit* field_edit(Ui::Sweep& ui, Sweep::Field field) {
    switch (field) {
        case Sweep::Field::START:
            return ui.start;
        case Sweep::Field::STOP:
            return ui.stop;
        case Sweep::Field::STEP:
            return ui.step;
        case Sweep::Field::LEVEL:
            break;
    }
    return ui.level;
}

// A text not in the list leaves the selection as it is: findText gives -1 and nothing is set.
void select_text(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    if (index >= 0) combo->setCurrentIndex(index);
}

}  // namespace

Sweep::Sweep(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::Sweep>()) {
    ui->setupUi(this);
    // Auto is added before the band labels are shown and before any set_bands, which keeps it at
    // index 0, where set_bands expects it and reads no label.
    ui->band->addItem(kAuto);
    show_band_labels(ui->band);
    // The gain list follows the order of gain_states; Low is the starting choice only if a state
    // of that name is listed.
    for (const GainState& state : gain_states())
        ui->gain->addItem(QString::fromStdString(state.name));
    select_text(ui->gain, QStringLiteral("Low"));
    ui->iqSwap->addItems({kAuto, QStringLiteral("On"), QStringLiteral("Off")});

    const QStringList headers{QStringLiteral("Frequency"),       QStringLiteral("Level"),
                              QStringLiteral("Verdict"),         QStringLiteral("IF level sent"),
                              QStringLiteral("Output estimate"), QStringLiteral("Measured"),
                              QStringLiteral("Message")};
    // Seven headers, so seven columns; kMessageColumn (6) is the last one.
    ui->results->setColumnCount(headers.size());
    ui->results->setHorizontalHeaderLabels(headers);
    ui->results->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Fitted to the rows in sight: measuring a thousand rows at each row added would make a long
    // sweep's table the slowest part of it.
    ui->results->horizontalHeader()->setResizeContentsPrecision(0);
    // The message as wide as its longest text, or as the room left where that is wider: never
    // cut to "Output ..." with no way to read it (its tool tip holds it whole as well).
    ui->results->horizontalHeader()->setSectionResizeMode(kMessageColumn, QHeaderView::Interactive);
    ui->results->setTextElideMode(Qt::ElideMiddle);
    // Its title where its text begins, in sight however wide the column grows.
    ui->results->horizontalHeaderItem(kMessageColumn)
        ->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The viewport's resizes reach eventFilter, which refits the Message column to the new room.
    ui->results->viewport()->installEventFilter(this);
    // A change in any other column's width changes the room left for Message. Message's own resize
    // is skipped: fit_message_column resizes it, and answering that would come straight back here.
    QObject::connect(ui->results->horizontalHeader(), &QHeaderView::sectionResized, this,
                     [this](int column) {
                         if (column != kMessageColumn) fit_message_column();
                     });
    ui->results->verticalHeader()->setVisible(false);
    // A range of 0 to 1 at 0 shows an empty bar until the first set_progress.
    ui->progress->setRange(0, 1);
    ui->progress->setValue(0);

    QObject::connect(ui->startStop, &QPushButton::clicked, this, &Sweep::start_stop_clicked);
    QObject::connect(ui->save, &QPushButton::clicked, this, &Sweep::save_clicked);
    QObject::connect(ui->measureOutputCorrection, &QPushButton::clicked, this,
                     &Sweep::measure_output_correction_clicked);
    // Measured stays hidden until clear_results(true) shows it for a measuring sweep.
    ui->results->setColumnHidden(kMeasuredColumn, true);
    // Levelling reads the sensor at every point, so a levelled sweep measures too.
    QObject::connect(ui->levelWithSensor, &QCheckBox::toggled, this, [this](bool level) {
        // Ticked before the enabled states are worked out again: update_inputs_enabled then
        // disables Measure while levelling is ticked, so it cannot be cleared under a levelled
        // sweep.
        if (level) ui->measure->setChecked(true);
        update_inputs_enabled();
    });
    // Fires on both ticking and clearing Step, so a switch either way refreshes which of Step and
    // Points is editable and then works out the other one again.
    QObject::connect(ui->byStep, &QRadioButton::toggled, this, [this] {
        update_inputs_enabled();
        follow_range();
    });
    for (UnitLineEdit* edit : {ui->start, ui->stop, ui->step})
        QObject::connect(edit, &QLineEdit::textChanged, this, [this] { follow_range(); });
    QObject::connect(ui->points, QOverload<int>::of(&QSpinBox::valueChanged), this,
                     [this] { follow_range(); });
    // The starting states, from the flags' initial values: connected, not running, no sensor,
    // nothing to save.
    update_inputs_enabled();
}

Sweep::~Sweep() = default;

std::optional<double> Sweep::start_Hz() const {
    return ui->start->value();
}
void Sweep::set_start_Hz(std::optional<double> v) {
    ui->start->set_value(v);
}
std::optional<double> Sweep::stop_Hz() const {
    return ui->stop->value();
}
void Sweep::set_stop_Hz(std::optional<double> v) {
    ui->stop->set_value(v);
}
std::optional<double> Sweep::step_Hz() const {
    return ui->step->value();
}
void Sweep::set_step_Hz(std::optional<double> v) {
    ui->step->set_value(v);
}
bool Sweep::by_step() const {
    return ui->byStep->isChecked();
}
void Sweep::set_by_step(bool by_step) {
    (by_step ? ui->byStep : ui->byPoints)->setChecked(true);
}
int Sweep::points() const {
    return ui->points->value();
}
void Sweep::set_points(int points) {
    ui->points->setValue(points);
}
std::optional<double> Sweep::power_dBm() const {
    return ui->level->value();
}
void Sweep::set_power_dBm(std::optional<double> v) {
    ui->level->set_value(v);
}
int Sweep::dwell_ms() const {
    return ui->dwell->value();
}
void Sweep::set_dwell_ms(int dwell_ms) {
    ui->dwell->setValue(dwell_ms);
}

QString Sweep::band() const {
    return ui->band->currentText();
}
void Sweep::set_band(const QString& band) {
    select_text(ui->band, band);
}
// Rebuilds the list only when its entries differ, or its labels differ when labels are given;
// otherwise the list, its selection and its signals are left alone. Example: shown Auto, A, B and
// called with A, B and no labels, it returns at once.
void Sweep::set_bands(const QStringList& bands, const QStringList& labels) {
    QStringList entries{kAuto};
    entries << bands;
    QStringList shown, shown_labels;
    // Index 0 is Auto, which has no label, so labels are gathered from index 1 to line up with
    // `labels`.
    for (int i = 0; i < ui->band->count(); ++i) {
        shown << ui->band->itemText(i);
        if (i > 0) shown_labels << ui->band->itemData(i, kBandLabelRole).toString();
    }
    if (shown == entries && (labels.isEmpty() || shown_labels == labels)) return;
    // The selection is read before the rebuild and put back by text. The blocker keeps the list's
    // change signals quiet meanwhile, so no listener sees a passing selection. A band no longer
    // listed leaves the list as set_band_items left it.
    const QString selected = band();
    const QSignalBlocker block(ui->band);
    set_band_items(ui->band, entries, bands, labels);
    select_text(ui->band, selected);
}
QString Sweep::gain_state() const {
    return ui->gain->currentText();
}
void Sweep::set_gain_state(const QString& state) {
    select_text(ui->gain, state);
}
QString Sweep::iq_swap() const {
    return ui->iqSwap->currentText();
}
void Sweep::set_iq_swap(const QString& state) {
    select_text(ui->iqSwap, state);
}
bool Sweep::mod() const {
    return ui->mod->isChecked();
}
void Sweep::set_mod(bool mod) {
    ui->mod->setChecked(mod);
}
bool Sweep::rf_off_at_end() const {
    return ui->rfOffAtEnd->isChecked();
}
void Sweep::set_rf_off_at_end(bool off) {
    ui->rfOffAtEnd->setChecked(off);
}

bool Sweep::measure() const {
    return ui->measure->isChecked();
}
void Sweep::set_measure(bool measure) {
    ui->measure->setChecked(measure);
}
bool Sweep::level_with_sensor() const {
    return ui->levelWithSensor->isChecked();
}
void Sweep::set_level_with_sensor(bool level) {
    ui->levelWithSensor->setChecked(level);
}
void Sweep::set_sensor_connected(bool connected) {
    sensor_connected_ = connected;
    // No sensor: no choice left ticked that cannot be had.
    if (!connected) {
        // Measure is cleared as well as levelling, since without a sensor neither can be had.
        ui->levelWithSensor->setChecked(false);
        ui->measure->setChecked(false);
    }
    update_inputs_enabled();
}

bool Sweep::has_acceptable(Field field) const {
    return field_edit(*ui, field)->hasAcceptableInput();
}
void Sweep::focus_and_select(Field field) {
    UnitLineEdit* edit = field_edit(*ui, field);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void Sweep::set_running(bool running) {
    running_ = running;
    ui->startStop->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    update_inputs_enabled();
}

// A total of 0 or less still gives a range of 0 to 1, since a range of 0 to 0 would turn the bar
// into Qt's busy indicator.
void Sweep::set_progress(int done, int total) {
    ui->progress->setRange(0, std::max(total, 1));
    ui->progress->setValue(done);
}

QString Sweep::current_point() const {
    return ui->currentPoint->text();
}
void Sweep::set_current_point(const QString& text) {
    ui->currentPoint->setText(text);
}

// message_width_ goes back to 0, so once the old rows are gone the Message column shrinks to its
// header or to the room left.
void Sweep::clear_results(bool measured) {
    ui->results->setRowCount(0);
    ui->results->setColumnHidden(kMeasuredColumn, !measured);
    message_width_ = 0;
    fit_message_column();
}

// Width = the largest of the room left after the visible columns before it, the widest message and
// the header's size hint. Example: viewport 800, visible others 500, widest message 420, hint 80:
// room is 300, so the column gets 420 and the table scrolls sideways. A hidden Measured column
// takes no room.
void Sweep::fit_message_column() {
    QHeaderView* header = ui->results->horizontalHeader();
    int others = 0;
    for (int column = 0; column < kMessageColumn; ++column)
        if (!ui->results->isColumnHidden(column)) others += header->sectionSize(column);
    const int room = ui->results->viewport()->width() - others;
    header->resizeSection(
        kMessageColumn, std::max({room, message_width_, header->sectionSizeHint(kMessageColumn)}));
}

bool Sweep::eventFilter(QObject* watched, QEvent* event) {
    // The base class still sees the event, so the viewport's own resize handling goes on.
    if (watched == ui->results->viewport() && event->type() == QEvent::Resize) fit_message_column();
    return QGroupBox::eventFilter(watched, event);
}

void Sweep::add_result(const Row& row) {
    const int index = ui->results->rowCount();
    ui->results->insertRow(index);
    // The same order as the headers; a cell out of place would land under the wrong title.
    const QString cells[] = {row.frequency,       row.level,    row.verdict, row.if_level_sent,
                             row.output_estimate, row.measured, row.message};
    for (int column = 0; column <= kMessageColumn; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        if (column == kMessageColumn) item->setToolTip(cells[column]);
        // Numbers to the right, words to the left.
        if (column != 2 && column != kMessageColumn)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ui->results->setItem(index, column, item);
    }
    // The text's width and the cell's margins on either side.
    const int margin = 2 * (ui->results->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 4);
    // Only grows while rows are added; a wide message keeps the column wide until clear_results.
    message_width_ = std::max(message_width_,
                              ui->results->fontMetrics().horizontalAdvance(row.message) + margin);
    fit_message_column();
    // Keeps the newest point in sight as a sweep runs.
    ui->results->scrollToBottom();
}

int Sweep::result_count() const {
    return ui->results->rowCount();
}

void Sweep::set_can_save(bool can_save) {
    can_save_ = can_save;
    update_inputs_enabled();
}

void Sweep::follow_range() {
    // The field written here changes in turn: it must not write back the one typed.
    if (following_) return;
    following_ = true;
    const auto start_Hz = ui->start->value();
    const auto stop_Hz = ui->stop->value();
    // Nothing changes while start or stop has no value, nor when the core sweep function gives no
    // value for the range.
    if (start_Hz && stop_Hz) {
        if (by_step()) {
            // By step: the count the step makes goes into Points; the spin box clamps it to its
            // own range.
            if (const auto step_Hz = ui->step->value())
                if (const auto count = sweep_point_count(*start_Hz, *stop_Hz, *step_Hz))
                    ui->points->setValue(static_cast<int>(*count));
        } else if (const auto step_Hz = sweep_step_of_count(*start_Hz, *stop_Hz, points())) {
            ui->step->set_value(*step_Hz);
        }
    }
    // Cleared only after the write, whose change signals have already come back here and returned
    // at the guard.
    following_ = false;
}

void Sweep::set_connected(bool connected) {
    connected_ = connected;
    update_inputs_enabled();
}

void Sweep::update_inputs_enabled() {
    // Everything follows the bench but the results and their saving.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != ui->results && child != ui->save) child->setEnabled(connected_);
    // The range, level and request inputs can be changed only with the bench connected and no
    // sweep running.
    const bool editable = connected_ && !running_;
    for (QWidget* input : std::initializer_list<QWidget*>{
             ui->start, ui->stop, ui->byStep, ui->byPoints, ui->level, ui->dwell, ui->band,
             ui->gain, ui->iqSwap, ui->mod, ui->rfOffAtEnd})
        input->setEnabled(editable);
    // Only the chosen one of Step and Points is typed into; the other is written by follow_range.
    ui->step->setEnabled(editable && by_step());
    ui->points->setEnabled(editable && !by_step());
    // Save depends neither on the bench nor on the sensor, so rows taken before a lost link can
    // still be saved.
    ui->save->setEnabled(!running_ && can_save_);
    // Disabled while levelling is ticked, because levelling has already ticked it and measures
    // anyway.
    ui->measure->setEnabled(editable && sensor_connected_ && !ui->levelWithSensor->isChecked());
    ui->levelWithSensor->setEnabled(editable && sensor_connected_);
    ui->measureOutputCorrection->setEnabled(editable && sensor_connected_);
    const QString no_sensor =
        QStringLiteral("Connect a power sensor on Remote Access to measure the output");
    // The sensor inputs' tips say what each does when a sensor is connected, and otherwise say how
    // to connect one.
    const struct {
        QWidget* input;
        const char* tip;
    } sensor_inputs[] = {
        {ui->measure, "Read the power sensor at each point after its dwell"},
        {ui->levelWithSensor, "Level each point with the power sensor before it is read"},
        {ui->measureOutputCorrection,
         "Level each point of the range with the power sensor and save what the IF level "
         "moved by as an output correction"},
    };
    for (const auto& s : sensor_inputs)
        s.input->setToolTip(sensor_connected_ ? QString::fromLatin1(s.tip) : no_sensor);
}

}  // namespace widgets
