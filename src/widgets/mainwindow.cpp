/*
 * Assembles the main window and serves as the one facade a controller talks to: it re-emits the
 * panels' signals under its own names and forwards each getter and setter to the panel that holds
 * the value. Three layers of enabling work together without overwriting one another: connect() and
 * disconnect() switch the panels, update_pages_enabled switches whole pages from the busy line and
 * the sweep flag, and each generator panel applies its own rule from the control mode, which
 * update_control_mode pushes on each mode change. The first Show sizes the window and the first
 * Paint announces first_painted. The schematic is drawn lazily through the event filter.
 */
#include "widgets/mainwindow.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QTextBrowser>
#include <algorithm>

#include "mode.h"
#include "paths.h"
#include "ui_mainwindow.h"
#include "user_settings.h"
#include "version.h"
#include "widgets/look.h"
#include "widgets/placeholder_look.h"
#include "widgets/startup_trace.h"

namespace widgets {

namespace {
// Colours handed to both the message label and the log: red for errors, green for success, amber
// for warnings.
const QString kRed = QStringLiteral("red");
const QString kGreen = QStringLiteral("rgb(34, 139, 34)");
const QString kAmber = QStringLiteral("rgb(255, 170, 0)");
}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()) {
    ui->setupUi(this);
    startup_trace::mark("  forms");
    // look::icon() throws when the icon resource cannot be read, which ends the construction.
    setWindowIcon(look::icon());
    startup_trace::mark("  icon");
    setWindowTitle(QStringLiteral("Koravel® XMU Control"));
    // Removes the maximise button; the window can still be resized, down to the minimum set on its
    // first Show.
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    // Before the style sheet, which gives the placeholder texts their colour as it polishes.
    placeholder_look_ = new PlaceholderLook(this);
    // Only the line edits that exist after setupUi are watched.
    for (QLineEdit* field : findChildren<QLineEdit*>()) placeholder_look_->watch(field);
    // look::stylesheet() throws if its resource cannot be read, which ends the construction.
    setStyleSheet(look::stylesheet());
    startup_trace::mark("  style sheet set");
    // Read now, so that a missing picture ends the construction; drawn when its tab is first
    // shown, as drawing it costs more than all the rest of the window before its first paint.
    schematic_data_ = look::schematic_data();
    // The window filters the label's events so that eventFilter can draw the picture on the
    // label's first Show.
    ui->schematic->installEventFilter(this);
    startup_trace::mark("  schematic read");
    // The picture's nominal size, cut to whole pixels.
    ui->schematic->setFixedSize(static_cast<int>(626.6666666666666),
                                static_cast<int>(273.3333333333333));
    // Sets the mode panel to LOCKED and pushes the mode into the generator panels at once, because
    // the connection that would do this on a mode change is made only at the end of the
    // constructor.
    set_control_mode(Mode::LOCKED);
    update_control_mode();
    set_gui_version(QString::fromLatin1(VERSION));
    set_tab_index(to_int(Tabs::CONNECT));
    // Starts disconnected: the connection panel shows so, the panels are disabled and the output
    // panel forgets its in-use state.
    disconnect();

    // Panel signals, offered under the facade's names.
    QObject::connect(ui->controlMode, &ControlMode::mode_changed, this,
                     &MainWindow::control_mode_changed);
    QObject::connect(ui->connect, &Connect::button_clicked, this, &MainWindow::connect_clicked);
    QObject::connect(ui->preset, &Preset::if_preset_clicked, this, &MainWindow::preset_if_clicked);
    QObject::connect(ui->preset, &Preset::lo_preset_clicked, this, &MainWindow::preset_lo_clicked);
    QObject::connect(ui->preset, &Preset::xmu_preset_clicked, this,
                     &MainWindow::preset_xmu_clicked);
    QObject::connect(ui->externalCorrections, &ExternalCorrections::load_if_clicked, this,
                     &MainWindow::load_if_in_corrections_clicked);
    QObject::connect(ui->externalCorrections, &ExternalCorrections::load_lo_clicked, this,
                     &MainWindow::load_lo_in_corrections_clicked);
    QObject::connect(ui->externalCorrections, &ExternalCorrections::load_xmu_clicked, this,
                     &MainWindow::load_xmu_out_corrections_clicked);
    QObject::connect(ui->externalCorrections, &ExternalCorrections::load_output_correction_clicked,
                     this, &MainWindow::load_output_correction_clicked);
    QObject::connect(ui->outputSettings, &OutputSettings::level_with_sensor_clicked, this,
                     &MainWindow::level_output_clicked);
    QObject::connect(ui->internalCalibration, &InternalCalibration::download_clicked, this,
                     &MainWindow::download_calibration_clicked);
    QObject::connect(ui->outputSettings, &OutputSettings::adjust_carrier_leakage_clicked, this,
                     &MainWindow::adjust_output_carrier_leakage_clicked);
    QObject::connect(ui->outputSettings, &OutputSettings::apply_clicked, this,
                     &MainWindow::apply_output_clicked);
    QObject::connect(ui->ifSettings, &IfSettings::adjust_carrier_leakage_clicked, this,
                     &MainWindow::adjust_if_carrier_leakage_clicked);
    QObject::connect(ui->ifSettings, &IfSettings::apply_clicked, this,
                     &MainWindow::apply_if_clicked);
    QObject::connect(ui->loSettings, &LoSettings::apply_clicked, this,
                     &MainWindow::apply_lo_clicked);
    QObject::connect(ui->temperature, &Temperature::refresh_clicked, this,
                     &MainWindow::refresh_temperature_clicked);
    QObject::connect(ui->plots, &Plots::export_clicked, this, &MainWindow::export_plots_clicked);
    QObject::connect(ui->sweep, &Sweep::start_stop_clicked, this,
                     &MainWindow::sweep_start_stop_clicked);
    QObject::connect(ui->sweep, &Sweep::save_clicked, this, &MainWindow::save_sweep_clicked);
    QObject::connect(ui->sweep, &Sweep::measure_output_correction_clicked, this,
                     &MainWindow::measure_output_correction_clicked);
    // The sweep panel and the corrections panel both raise the same facade signal.
    QObject::connect(ui->externalCorrections,
                     &ExternalCorrections::measure_output_correction_clicked, this,
                     &MainWindow::measure_output_correction_clicked);
    // Inserted into the remote-access page's layout before the pages are wrapped, so the wrapping
    // carries the box along with its page.
    add_setup_buttons();
    put_pages_in_scroll_areas();

    // The bar under the tabs: none of it is in a page, so nothing that disables the panels or
    // the pages reaches it.
    QObject::connect(ui->rfOffButton, &QPushButton::clicked, this, &MainWindow::rf_off_clicked);
    // With ApplicationShortcut, Ctrl+Shift+O works from any window of the program, the floating
    // message log included.
    auto* rf_off_shortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_O), this,
                                          nullptr, nullptr, Qt::ApplicationShortcut);
    rf_off_shortcut->setObjectName(QStringLiteral("rfOffShortcut"));
    QObject::connect(rf_off_shortcut, &QShortcut::activated, this, &MainWindow::rf_off_clicked);
    QObject::connect(ui->cancelButton, &QPushButton::clicked, this, &MainWindow::cancel_clicked);
    // Hiding the busy line also evaluates the pages' enabling for the first time.
    hide_busy();
    // Quitting from the keyboard takes the window's own close: what runs on the bench ends the
    // safe way first (closing()).
    auto* quit_shortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q), this, nullptr, nullptr,
                                        Qt::ApplicationShortcut);
    quit_shortcut->setObjectName(QStringLiteral("quitShortcut"));
    QObject::connect(quit_shortcut, &QShortcut::activated, this, &QWidget::close);
    auto* help_shortcut =
        new QShortcut(QKeySequence(Qt::Key_F1), this, nullptr, nullptr, Qt::ApplicationShortcut);
    help_shortcut->setObjectName(QStringLiteral("helpShortcut"));
    // F1 selects the Help tab; the currentChanged connection below then refills the help, but only
    // if the tab actually changes.
    QObject::connect(help_shortcut, &QShortcut::activated, this,
                     [this] { set_tab_index(to_int(Tabs::HELP)); });
    // Filled now and again on each visit to Help, so the settings and log paths shown follow any
    // change; a missing help resource leaves the text as it was.
    fill_help();
    QObject::connect(ui->tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == to_int(Tabs::HELP)) fill_help();
    });

    // The message log: a pane of its own beside the window, so that opening it never changes
    // the window's size; docked where the operator drops it.
    ui->messageLogDock->setFloating(true);
    ui->messageLogDock->hide();
    QObject::connect(ui->errorLabel, &ErrorLabel::clicked, this, &MainWindow::open_message_log);
    // clicked carries the button's new checked state, so the button both opens and hides the log.
    QObject::connect(ui->messageLogButton, &QPushButton::clicked, this, [this](bool checked) {
        if (checked)
            open_message_log();
        else
            ui->messageLogDock->hide();
    });
    ui->messageLogDock->installEventFilter(this);  // the Log button follows it
    QObject::connect(ui->clearMessageLogButton, &QPushButton::clicked, ui->messageLog,
                     &MessageLog::clear);

    // Runs before any connection a controller makes later, so the panels learn the new mode
    // before the controller's update cycle.
    QObject::connect(this, &MainWindow::control_mode_changed, this,
                     [this] { update_control_mode(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::add_setup_buttons() {
    auto* box = new QGroupBox(QStringLiteral("Set-up"), ui->remoteAccessTab);
    box->setObjectName(QStringLiteral("setupBox"));
    auto* row = new QHBoxLayout(box);
    auto* open = new QPushButton(QStringLiteral("Open set-up..."), box);
    open->setObjectName(QStringLiteral("openSetupButton"));
    open->setToolTip(
        QStringLiteral("Addresses, cable files, output request and sweep from a set-up file"));
    auto* save = new QPushButton(QStringLiteral("Save set-up..."), box);
    save->setObjectName(QStringLiteral("saveSetupButton"));
    save->setToolTip(QStringLiteral("Keeps this bench's set-up in a file"));
    row->addWidget(open);
    row->addWidget(save);
    row->addStretch(1);
    // indexOf gives the connection panel's position, so the box lands right after it; if the panel
    // is not in this layout, indexOf returns -1 and the box goes first.
    ui->remoteAccessLayout->insertWidget(ui->remoteAccessLayout->indexOf(ui->connect) + 1, box);
    QObject::connect(open, &QPushButton::clicked, this, &MainWindow::open_setup_clicked);
    QObject::connect(save, &QPushButton::clicked, this, &MainWindow::save_setup_clicked);
}

void MainWindow::put_pages_in_scroll_areas() {
    QTabWidget* tabs = ui->tabWidget;
    // Removing and inserting tabs moves the current index, so it is restored after the loop.
    const int current = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        const QString title = tabs->tabText(i);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        // Resizable: the page fills the viewport and scrolls only when the viewport is smaller
        // than the page's minimum.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // removeTab only takes the page out of the tab widget without deleting it, so it can be
        // reparented into the scroll area.
        tabs->removeTab(i);
        scroll->setWidget(page);
        // The tab pane's background shows, as it did without the scroll area: set after
        // setWidget(), which makes the page fill its background (the light grey of the
        // system's palette, under which the plots' and panels' light texts could not be read).
        scroll->viewport()->setAutoFillBackground(false);
        page->setAutoFillBackground(false);
        // Reinserted at the same index, so the indices of the tabs still to come stay valid for
        // the loop.
        tabs->insertTab(i, scroll, title);
    }
    tabs->setCurrentIndex(current);
}

bool MainWindow::event(QEvent* event) {
    // Once only: later Show events keep whatever size the operator has given the window.
    if (event->type() == QEvent::Show && !shown_once_) {
        shown_once_ = true;
        // It opens as large as its pages ask for whole (polished by now, so measured in the
        // style's fonts); as they scroll, it may then be made as small as the minimum.
        QList<QScrollArea*> scrolls;
        for (int i = 0; i < ui->tabWidget->count(); ++i)
            if (auto* scroll = qobject_cast<QScrollArea*>(ui->tabWidget->widget(i)))
                scrolls << scroll;
        // Each scroll area is pinned to its page's full minimum for a moment, so minimumSizeHint
        // below measures the window as if nothing scrolled.
        for (QScrollArea* scroll : scrolls)
            scroll->setMinimumSize(scroll->widget()->minimumSizeHint());
        // The bar's buttons keep their whole words, however long the busy line and the
        // message beside them (the style sheet lets the Log button be as narrow as its word).
        for (QPushButton* button : {ui->cancelButton, ui->messageLogButton, ui->rfOffButton})
            button->setMinimumWidth(button->sizeHint().width());
        const QSize whole = minimumSizeHint();
        // The pins are released after the measurement, so the pages can scroll once the window is
        // made smaller.
        for (QScrollArea* scroll : scrolls) scroll->setMinimumSize(0, 0);
        // The window's lower bound becomes these fixed constants in place of its content-based
        // hint.
        setMinimumSize(kMinimumWidth, kMinimumHeight);
        // expandedTo only grows each dimension to the larger of the two: for example, a 900×600
        // window with a measured 1000×550 becomes 1000×600.
        resize(size().expandedTo(whole));
    }
    if (event->type() == QEvent::Paint && !paint_seen_) {
        paint_seen_ = true;
        // Queued: it runs once this paint, and the picture it makes, are done.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Set inside the queued call, so painted_ turns true in the same step in which
                // first_painted is emitted, after the first paint is finished.
                painted_ = true;
                emit first_painted();
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->schematic && event->type() == QEvent::Show &&
        ui->schematic->pixmap(Qt::ReturnByValue).isNull()) {
        ui->schematic->setPixmap(look::schematic_from(schematic_data_));
        schematic_data_.clear();
    }
    if (watched == ui->messageLogDock &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        ui->messageLogButton->setChecked(!ui->messageLogDock->isHidden());
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::set_panels_enabled(bool enabled) {
    // The connection panel is not in this list, so it stays usable while the others are disabled.
    for (QWidget* panel : std::initializer_list<QWidget*>{
             ui->preset, ui->externalCorrections, ui->internalCalibration, ui->controlMode,
             ui->outputSettings, ui->ifSettings, ui->loSettings, ui->temperature, ui->powerLevels,
             ui->firmware})
        panel->setEnabled(enabled);
    // The sweep panel is told through set_connected instead of being disabled.
    ui->sweep->set_connected(enabled);
}

void MainWindow::set_sweep_running(bool running) {
    // Kept so that every later call of update_pages_enabled can combine it with the busy line.
    sweep_running_ = running;
    update_pages_enabled();
}

void MainWindow::update_pages_enabled() {
    // The pages, not the panels: connect() and disconnect() keep switching the panels, and
    // a page enabled again leaves each panel as they left it. A sweep leaves its own tab (for
    // Stop) and the plots in reach; the busy line, the plots alone. Help has nothing to use.
    const bool busy = is_busy_shown();
    for (QWidget* page : std::initializer_list<QWidget*>{ui->remoteAccessTab, ui->calibrationTab,
                                                         ui->controlsTab, ui->xmuInfoTab})
        page->setEnabled(!busy && !sweep_running_);
    // With a sweep running and no busy line, the Sweep page stays enabled and the four pages
    // listed above are disabled; once the busy line shows, the Sweep page is disabled too.
    ui->sweepTab->setEnabled(!busy);
}

void MainWindow::show_busy(const QString& text) {
    ui->busyLabel->setText(text);
    // The tooltip repeats the text so that it can be read when the label is narrower than the
    // text.
    ui->busyLabel->setToolTip(text);
    ui->busyLabel->show();
    ui->cancelButton->show();
    update_pages_enabled();
}

void MainWindow::hide_busy() {
    ui->busyLabel->hide();
    ui->cancelButton->hide();
    ui->busyLabel->clear();
    ui->busyLabel->setToolTip(QString());
    update_pages_enabled();
}

bool MainWindow::is_busy_shown() const {
    // Busy is the label's own hidden flag rather than its effective visibility, so the answer
    // holds even before the window is shown.
    return !ui->busyLabel->isHidden();
}

QString MainWindow::busy_text() const {
    return is_busy_shown() ? ui->busyLabel->text() : QString();
}

QStringList MainWindow::message_log_entries() const {
    return ui->messageLog->entries();
}

void MainWindow::open_message_log() {
    // Placed only once: the first time the log opens while the window is visible and the dock
    // floats. Later openings keep wherever the operator moved it.
    if (!message_log_placed_) place_message_log();
    ui->messageLogDock->show();
    // Brings an already open log above the windows that cover it.
    ui->messageLogDock->raise();
}

bool MainWindow::is_message_log_open() const {
    return !ui->messageLogDock->isHidden();
}

void MainWindow::place_message_log() {
    QDockWidget* dock = ui->messageLogDock;
    // Returns without setting message_log_placed_, so a later opening tries to place it again.
    if (!isVisible() || !dock->isFloating()) return;  // nothing to place it beside, or docked
    message_log_placed_ = true;
    // Beside the window, as tall as it is or less, where the screen has room; else over it.
    const QRect window = frameGeometry();
    // Width 460, height that of the window but at most 360: a window 300 high gives a 460×300 log.
    const QSize size(460, std::min(window.height(), 360));
    QRect place(window.topRight() + QPoint(8, 0), size);
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        // Tried in turn: 8 pixels to the right of the window, then 8 pixels to its left, then over
        // its bottom-right corner. The last place is kept even if the screen still cannot hold it.
        if (!room.contains(place)) place.moveTopRight(window.topLeft() - QPoint(8, 0));
        if (!room.contains(place)) place.moveBottomRight(window.bottomRight());
    }
    dock->setGeometry(place);
}

void MainWindow::connect() {
    set_is_connected(true);
    set_panels_enabled(true);
}

void MainWindow::disconnect() {
    set_is_connected(false);
    set_panels_enabled(false);
    // Only disconnecting drops the output panel's in-use state; connecting leaves it to be set
    // again from what is read.
    ui->outputSettings->forget_in_use();
}

bool MainWindow::is_locked() const {
    return control_mode() == Mode::LOCKED;
}

void MainWindow::update_control_mode() {
    const auto mode = control_mode();
    // With no mode to report, the generator panels keep the last mode they were given.
    if (!mode) return;
    ui->ifSettings->set_mode(*mode);
    ui->loSettings->set_mode(*mode);
    ui->outputSettings->set_mode(*mode);
}

void MainWindow::show_error(const QString& message) {
    show_message(message, kRed);
}
void MainWindow::show_field_error(const QString& message) {
    // Shows the error and, when a line edit has focus, watches that field so that the error clears
    // once the field's text becomes acceptable.
    show_error(message);
    auto* field = qobject_cast<QLineEdit*>(focusWidget());
    if (!field) return;
    // field_error_ holds one connection; show_message drops it first, so any newer message ends
    // the watch of the previous field.
    field_error_ = QObject::connect(field, &QLineEdit::textChanged, this, [this, field, message] {
        if (!field->hasAcceptableInput()) return;
        // Clears only if the label still shows this message, so a newer message is never wiped by
        // the old field.
        if (message_text() == message) clear_error();
        // The watch ends with the first acceptable text, whether or not it cleared anything.
        QObject::disconnect(field_error_);
    });
}
void MainWindow::show_success(const QString& message) {
    show_message(message, kGreen);
}
void MainWindow::show_warning(const QString& message) {
    show_message(message, kAmber);
}
void MainWindow::show_message(const QString& message, const QString& color) {
    QObject::disconnect(field_error_);
    ui->errorLabel->showMessage(message, color);
    // Every message goes both to the label and to the log, in the same colour.
    ui->messageLog->add(message, color);
}
QString MainWindow::message_text() const {
    return ui->errorLabel->text();
}
void MainWindow::clear_error() {
    ui->errorLabel->clear();
}

QColor MainWindow::placeholder_color() const {
    return placeholder_look_->color();
}
void MainWindow::set_placeholder_color(const QColor& color) {
    placeholder_look_->set_color(color);
}

void MainWindow::fill_help() {
    QFile file(QStringLiteral(":/widgets/help/help.html"));
    if (!file.open(QIODevice::ReadOnly)) return;
    QString html = QString::fromUtf8(file.readAll());
    // The paths are HTML-escaped, so characters such as & or < in them show as written instead of
    // acting as markup.
    html.replace(QStringLiteral("{settings}"), user_settings().filename().toHtmlEscaped());
    html.replace(QStringLiteral("{logs}"), log_dir().toHtmlEscaped());
    ui->helpText->setHtml(html);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Emitted before the base class handles the close, so listeners run while the window and its
    // panels still exist.
    emit closing();
    clear_error();
    ui->messageLogDock->hide();  // floating, it is a window of its own
    QMainWindow::closeEvent(event);
}

int MainWindow::tab_index() const {
    return ui->tabWidget->currentIndex();
}
void MainWindow::set_tab_index(int index) {
    ui->tabWidget->setCurrentIndex(index);
}

// Connection panel
QString MainWindow::if_ip_address() const {
    return ui->connect->if_ip_address();
}
void MainWindow::set_if_ip_address(const QString& a) {
    ui->connect->set_if_ip_address(a);
}
QString MainWindow::lo_ip_address() const {
    return ui->connect->lo_ip_address();
}
void MainWindow::set_lo_ip_address(const QString& a) {
    ui->connect->set_lo_ip_address(a);
}
QString MainWindow::xmu_ip_address() const {
    return ui->connect->xmu_ip_address();
}
void MainWindow::set_xmu_ip_address(const QString& a) {
    ui->connect->set_xmu_ip_address(a);
}
QString MainWindow::sensor_ip_address() const {
    return ui->connect->sensor_ip_address();
}
void MainWindow::set_sensor_ip_address(const QString& a) {
    ui->connect->set_sensor_ip_address(a);
}
bool MainWindow::has_acceptable_if_ip_address() const {
    return ui->connect->has_acceptable_if_ip_address();
}
bool MainWindow::has_acceptable_lo_ip_address() const {
    return ui->connect->has_acceptable_lo_ip_address();
}
bool MainWindow::has_acceptable_xmu_ip_address() const {
    return ui->connect->has_acceptable_xmu_ip_address();
}
void MainWindow::focus_if_ip_address() {
    ui->connect->focus_if_ip_address();
}
void MainWindow::focus_lo_ip_address() {
    ui->connect->focus_lo_ip_address();
}
void MainWindow::focus_xmu_ip_address() {
    ui->connect->focus_xmu_ip_address();
}
void MainWindow::select_if_ip_address() {
    ui->connect->select_if_ip_address();
}
void MainWindow::select_lo_ip_address() {
    ui->connect->select_lo_ip_address();
}
void MainWindow::select_xmu_ip_address() {
    ui->connect->select_xmu_ip_address();
}
bool MainWindow::is_connected() const {
    return ui->connect->is_connected();
}
void MainWindow::set_is_connected(bool c) {
    ui->connect->set_is_connected(c);
}

// Corrections panels
std::optional<QString> MainWindow::if_in_corrections_filename() const {
    return ui->externalCorrections->if_filename();
}
void MainWindow::set_if_in_corrections_filename(const std::optional<QString>& f) {
    ui->externalCorrections->set_if_filename(f);
}
std::optional<QString> MainWindow::lo_in_corrections_filename() const {
    return ui->externalCorrections->lo_filename();
}
void MainWindow::set_lo_in_corrections_filename(const std::optional<QString>& f) {
    ui->externalCorrections->set_lo_filename(f);
}
std::optional<QString> MainWindow::xmu_out_corrections_filename() const {
    return ui->externalCorrections->xmu_filename();
}
void MainWindow::set_xmu_out_corrections_filename(const std::optional<QString>& f) {
    ui->externalCorrections->set_xmu_filename(f);
}
std::optional<QString> MainWindow::output_correction_filename() const {
    return ui->externalCorrections->output_correction_filename();
}
void MainWindow::set_output_correction_filename(const std::optional<QString>& f) {
    ui->externalCorrections->set_output_correction_filename(f);
}
void MainWindow::choose_output_correction() {
    ui->externalCorrections->choose_output_correction_filename();
}
void MainWindow::set_output_correction_points(
    const std::vector<std::pair<QString, QString>>& points) {
    ui->externalCorrections->set_correction_points(points);
}
void MainWindow::add_output_correction_point(const QString& frequency, const QString& correction) {
    ui->externalCorrections->add_correction_point(frequency, correction);
}
// One flag reaches the three panels that use the sensor.
void MainWindow::set_sensor_connected(bool connected) {
    ui->outputSettings->set_sensor_connected(connected);
    sweep_panel()->set_sensor_connected(connected);
    ui->externalCorrections->set_sensor_connected(connected);
}

void MainWindow::choose_if_in_corrections() {
    ui->externalCorrections->choose_if_filename();
}
void MainWindow::choose_lo_in_corrections() {
    ui->externalCorrections->choose_lo_filename();
}
void MainWindow::choose_xmu_out_corrections() {
    ui->externalCorrections->choose_xmu_filename();
}

PowerLevels* MainWindow::power_levels() const {
    // Hands out the panel itself; setupUi made it a child of the window, so it lives as long as
    // the window does.
    return ui->powerLevels;
}
Sweep* MainWindow::sweep_panel() const {
    return ui->sweep;
}

std::optional<Mode> MainWindow::control_mode() const {
    // Optional: when the mode panel reports no mode, is_locked() gives false, because an empty
    // optional never equals LOCKED, and update_control_mode changes nothing.
    return ui->controlMode->mode();
}
void MainWindow::set_control_mode(Mode mode) {
    ui->controlMode->set_mode(mode);
}

// Output settings panel
bool MainWindow::output_on() const {
    return ui->outputSettings->on();
}
void MainWindow::set_output_on(std::optional<bool> v) {
    ui->outputSettings->set_on(v);
}
bool MainWindow::output_mod() const {
    return ui->outputSettings->mod();
}
void MainWindow::set_output_mod(std::optional<bool> v) {
    ui->outputSettings->set_mod(v);
}
std::optional<double> MainWindow::output_frequency_Hz() const {
    return ui->outputSettings->frequency_Hz();
}
void MainWindow::set_output_frequency_Hz(std::optional<double> v) {
    ui->outputSettings->set_frequency_Hz(v);
}
std::optional<double> MainWindow::output_power_dBm() const {
    return ui->outputSettings->power_dBm();
}
void MainWindow::set_output_power_dBm(std::optional<double> v) {
    ui->outputSettings->set_power_dBm(v);
}
QString MainWindow::band() const {
    return ui->outputSettings->band();
}
void MainWindow::set_band(const std::optional<QString>& v) {
    ui->outputSettings->set_band(v);
}
QStringList MainWindow::bands() const {
    return ui->outputSettings->bands();
}
void MainWindow::set_bands(const QStringList& v, const QStringList& labels) {
    ui->outputSettings->set_bands(v, labels);
}
QString MainWindow::output_iq_swap() const {
    return ui->outputSettings->iq_swap();
}
void MainWindow::set_output_iq_swap(const std::optional<QString>& v) {
    ui->outputSettings->set_iq_swap(v);
}
QString MainWindow::gain_state() const {
    return ui->outputSettings->gain_state();
}
void MainWindow::set_gain_state(const std::optional<QString>& v) {
    ui->outputSettings->set_gain_state(v);
}
QStringList MainWindow::gain_states() const {
    return ui->outputSettings->gain_states();
}
void MainWindow::set_gain_states(const QStringList& v) {
    ui->outputSettings->set_gain_states(v);
}
std::optional<double> MainWindow::gain_dB() const {
    return ui->outputSettings->gain_dB();
}
void MainWindow::set_gain_dB(std::optional<double> v) {
    ui->outputSettings->set_gain_dB(v);
}
void MainWindow::select_auto() {
    // Forwarded to the output panel, which decides what choosing Auto means there.
    ui->outputSettings->select_auto();
}
void MainWindow::select_output_band_and_iq_swap(const QString& band, const QString& iq_swap) {
    ui->outputSettings->select_band_and_iq_swap(band, iq_swap);
}
bool MainWindow::has_acceptable_output_frequency() const {
    return ui->outputSettings->has_acceptable_frequency();
}
bool MainWindow::has_acceptable_output_power() const {
    return ui->outputSettings->has_acceptable_power();
}
void MainWindow::focus_output_frequency() {
    ui->outputSettings->focus_frequency();
}
void MainWindow::focus_output_power() {
    ui->outputSettings->focus_power();
}
void MainWindow::select_output_frequency() {
    ui->outputSettings->select_frequency();
}
void MainWindow::select_output_power() {
    ui->outputSettings->select_power();
}

// IF settings panel
bool MainWindow::if_on() const {
    return ui->ifSettings->on();
}
void MainWindow::set_if_on(std::optional<bool> v) {
    ui->ifSettings->set_on(v);
}
bool MainWindow::if_mod() const {
    return ui->ifSettings->mod();
}
void MainWindow::set_if_mod(std::optional<bool> v) {
    ui->ifSettings->set_mod(v);
}
bool MainWindow::if_iq_swap() const {
    return ui->ifSettings->iq_swap();
}
void MainWindow::set_if_iq_swap(std::optional<bool> v) {
    ui->ifSettings->set_iq_swap(v);
}
std::optional<double> MainWindow::if_frequency_Hz() const {
    return ui->ifSettings->frequency_Hz();
}
void MainWindow::set_if_frequency_Hz(std::optional<double> v) {
    ui->ifSettings->set_frequency_Hz(v);
}
std::optional<double> MainWindow::if_power_dBm() const {
    return ui->ifSettings->power_dBm();
}
void MainWindow::set_if_power_dBm(std::optional<double> v) {
    ui->ifSettings->set_power_dBm(v);
}
std::optional<double> MainWindow::if_pep_dBm() const {
    return ui->ifSettings->pep_dBm();
}
void MainWindow::set_if_pep_dBm(std::optional<double> v) {
    ui->ifSettings->set_pep_dBm(v);
}
bool MainWindow::has_acceptable_if_frequency() const {
    return ui->ifSettings->has_acceptable_frequency();
}
bool MainWindow::has_acceptable_if_power() const {
    return ui->ifSettings->has_acceptable_power();
}
void MainWindow::focus_if_frequency() {
    ui->ifSettings->focus_frequency();
}
void MainWindow::focus_if_power() {
    ui->ifSettings->focus_power();
}
void MainWindow::select_if_frequency() {
    ui->ifSettings->select_frequency();
}
void MainWindow::select_if_power() {
    ui->ifSettings->select_power();
}

// LO settings panel
bool MainWindow::lo_on() const {
    return ui->loSettings->on();
}
void MainWindow::set_lo_on(std::optional<bool> v) {
    ui->loSettings->set_on(v);
}
std::optional<double> MainWindow::lo_frequency_Hz() const {
    return ui->loSettings->frequency_Hz();
}
void MainWindow::set_lo_frequency_Hz(std::optional<double> v) {
    ui->loSettings->set_frequency_Hz(v);
}
std::optional<double> MainWindow::lo_power_dBm() const {
    return ui->loSettings->power_dBm();
}
void MainWindow::set_lo_power_dBm(std::optional<double> v) {
    ui->loSettings->set_power_dBm(v);
}
bool MainWindow::has_acceptable_lo_frequency() const {
    return ui->loSettings->has_acceptable_frequency();
}
bool MainWindow::has_acceptable_lo_power() const {
    return ui->loSettings->has_acceptable_power();
}
void MainWindow::focus_lo_frequency() {
    ui->loSettings->focus_frequency();
}
void MainWindow::focus_lo_power() {
    ui->loSettings->focus_power();
}
void MainWindow::select_lo_frequency() {
    ui->loSettings->select_frequency();
}
void MainWindow::select_lo_power() {
    ui->loSettings->select_power();
}

// Temperature, About and Firmware panels
std::optional<double> MainWindow::ambient_temp_C() const {
    return ui->temperature->ambient_temp_C();
}
void MainWindow::set_ambient_temp_C(std::optional<double> v) {
    ui->temperature->set_ambient_temp_C(v);
}
std::optional<double> MainWindow::input_temp_C() const {
    return ui->temperature->input_temp_C();
}
void MainWindow::set_input_temp_C(std::optional<double> v) {
    ui->temperature->set_input_temp_C(v);
}
std::optional<double> MainWindow::output_temp_C() const {
    return ui->temperature->output_temp_C();
}
void MainWindow::set_output_temp_C(std::optional<double> v) {
    ui->temperature->set_output_temp_C(v);
}
QString MainWindow::gui_version() const {
    return ui->about->version();
}
void MainWindow::set_gui_version(const QString& v) {
    ui->about->set_version(v);
}
QString MainWindow::firmware_version() const {
    return ui->firmware->version();
}
void MainWindow::set_firmware_version(const std::optional<QString>& v) {
    ui->firmware->set_version(v);
}

// Plots
void MainWindow::set_correction_plot(const PlotContent& content) {
    ui->plots->set_corrections(content);
}
const PlotContent& MainWindow::correction_plot() const {
    return ui->plots->corrections();
}
void MainWindow::set_gain_plot(const PlotContent& content) {
    ui->plots->set_gain(content);
}
const PlotContent& MainWindow::gain_plot() const {
    return ui->plots->gain();
}
std::vector<PlotCurve> MainWindow::plot_curves() const {
    // Returns the curves that the plots panel reports as shown, as a separate vector.
    return ui->plots->shown_curves();
}
bool MainWindow::save_plots_image(const QString& path) {
    // Passes on the plots panel's own result for saving the image to that path.
    return ui->plots->save_image(path);
}
void MainWindow::set_sweep_plot(const PlotContent& content) {
    ui->plots->set_sweep(content);
}
const PlotContent& MainWindow::sweep_plot() const {
    return ui->plots->sweep();
}

}  // namespace widgets
