/*
 * Builds the real window, model and controller over simulated instruments, and lets a test shape
 * what each address does. The factory installed in the constructor wraps every simulated link in
 * an OverridingTransport, fed from the per-address tables, then in a RecordingTransport that
 * writes to the shared record. The setters change those tables under the mutex the factory also
 * takes. start() must come before view(), model() or controller(), which dereference what it
 * builds.
 */
#include "support/gui_bench.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "controller/controller.h"
#include "controller/file_dialog.h"
#include "model.h"
#include "paths.h"
#include "simulated/parameters.h"
#include "simulated/simulated_transport.h"
#include "support/overriding_transport.h"
#include "ui_mainwindow.h"
#include "user_settings.h"
#include "widgets/mainwindow.h"

GuiBench::GuiBench()
    : record_(std::make_shared<LinkRecord>()),
      simulated_(simulated::simulated_transport_factory()),
      factory_([this](const LinkRequest& request) -> std::unique_ptr<Transport> {
          // An address never configured gets empty overrides and stalls, no refusal, and an empty
          // closing header, which never closes the link.
          const std::string& address = request.address;
          // Links open on their instruments' threads, several at once.
          std::lock_guard<std::mutex> lock(mutex_);
          std::unique_ptr<Transport> link = simulated_(request);
          // Every link, so that an override made while it is open reaches it.
          link = std::make_unique<OverridingTransport>(
              std::move(link),
              std::shared_ptr<const OverridingTransport::Overrides>(overrides_of(address)),
              refused_.count(address) > 0, closes_at_[address].first, closes_at_[address].second,
              stalls_of(address));
          return std::make_unique<RecordingTransport>(std::move(link), record_, address,
                                                      request.kind);
      }) {
    // Parameters and settings start from defaults, so one test's changes do not carry into the
    // next bench.
    simulated::xmu_parameters() = simulated::default_xmu_parameters();
    user_settings() = UserSettings();
}

GuiBench::~GuiBench() {
    // The controller goes first, since it was built over the view and model.
    controller_.reset();
    model_.reset();
    view_.reset();
    controller::set_save_file_dialog({});
    simulated::xmu_parameters() = simulated::default_xmu_parameters();
}

std::shared_ptr<std::map<std::string, std::optional<QByteArray>>> GuiBench::overrides_of(
    const std::string& address) {
    // The map is made on first use, so a link opened before any override() shares the map that
    // later overrides fill.
    auto& overrides = overrides_[address];
    if (!overrides) overrides = std::make_shared<OverridingTransport::Overrides>();
    return overrides;
}

void GuiBench::override(const std::string& address, const std::string& message,
                        std::optional<QByteArray> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    (*overrides_of(address))[message] = std::move(answer);
}

std::shared_ptr<OverridingTransport::Stalls> GuiBench::stalls_of(const std::string& address) {
    auto& stalls = stalls_[address];
    if (!stalls) stalls = std::make_shared<OverridingTransport::Stalls>();
    return stalls;
}

void GuiBench::stall(const std::string& address, const std::string& message, int count) {
    // The bench lock is used only to find or make the address's Stalls. The count is then added
    // under the Stalls' own mutex, which links take on their threads, so the two locks are never
    // held together. Repeated calls add up.
    std::unique_lock<std::mutex> bench_lock(mutex_);
    const auto stalls = stalls_of(address);
    bench_lock.unlock();
    std::lock_guard<std::mutex> lock(stalls->mutex);
    stalls->remaining[message] += count;
}

void GuiBench::refuse(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_[address] = true;
}

void GuiBench::close_link_at(const std::string& address, const std::string& header, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier closing point for the address; a link already open keeps the one it was
    // made with.
    closes_at_[address] = {header, count};
}

bool GuiBench::start() {
    user_settings() = UserSettings();
    view_ = std::make_unique<widgets::MainWindow>();
    model_ = std::make_unique<Model>(default_ports_[0], default_ports_[1], default_ports_[2]);
    controller_ = std::make_unique<controller::Controller>(view_.get(), model_.get());
    // Runs events in slices of at most 50 ms until the start-up attempt is done or a minute has
    // passed. The result is read again after the loop, so an attempt that finishes right at the
    // deadline still counts.
    QDeadlineTimer deadline(60000);
    while (controller_->start_up_pending() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !controller_->start_up_pending();
}

bool GuiBench::start_connected() {
    if (!start()) return false;
    view_->show();
    // Connect is pressed even when the window never showed; the result is then false.
    const bool exposed = QTest::qWaitForWindowExposed(view_.get());
    connect_bench();
    return exposed && view_->is_connected();
}

void GuiBench::connect_bench(const QString& if_address, const QString& lo_address,
                             const QString& xmu_address) {
    view_->set_if_ip_address(if_address);
    view_->set_lo_ip_address(lo_address);
    view_->set_xmu_ip_address(xmu_address);
    view_->ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();
}

QString GuiBench::settings_path() const {
    return QDir(user_data_dir()).filePath(QStringLiteral("settings.yaml"));
}

void GuiBench::write_settings(const QByteArray& content) const {
    QDir().mkpath(user_data_dir());
    QFile file(settings_path());
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

QString GuiBench::message() const {
    return view_->ui->errorLabel->text();
}
QString GuiBench::message_color() const {
    return view_->ui->errorLabel->color();
}

QString GuiBench::focused() const {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}
