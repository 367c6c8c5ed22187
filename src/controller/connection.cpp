#include "controller/connection.h"

#include <QTimer>
#include <iostream>
#include <optional>

#include "bench_connection.h"
#include "controller/bench_gate.h"
#include "controller/controller.h"
#include "controller/corrections.h"
#include "controller/guarded.h"
#include "controller/link_watch.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "host_address.h"
#include "model.h"
#include "user_settings.h"
#include "widgets/mainwindow.h"

namespace controller {

Connection::Connection(widgets::MainWindow* view, Model* model, Controller* parent)
    : SubController(view, model, parent) {
    new LinkWatch(this);
    const auto& settings = user_settings();
    // What the session remembers; when it remembers nothing yet, a bench that needs no typing.
    const std::optional<BenchAddresses> addresses =
        settings.exists() ? BenchAddresses{settings.if_ip_address().value_or(""),
                                           settings.lo_ip_address().value_or(""),
                                           settings.xmu_ip_address().value_or(""),
                                           settings.sensor_ip_address().value_or("")}
                          : start_up_defaults(settings_session());
    if (!addresses) return;
    view_->set_if_ip_address(QString::fromStdString(addresses->if_address));
    view_->set_lo_ip_address(QString::fromStdString(addresses->lo_address));
    view_->set_xmu_ip_address(QString::fromStdString(addresses->xmu_address));
    view_->set_sensor_ip_address(QString::fromStdString(addresses->sensor_address));
    // Window first: an instrument that is slow or silent must not keep it off the screen, nor
    // keep its first picture from being drawn. So once the event loop runs, a window on screen
    // is painted first.
    start_up_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!view_->isVisible() || view_->has_been_painted()) {
            connect_at_start_guarded();
            return;
        }
        waiting_for_paint_ = QObject::connect(view_, &widgets::MainWindow::first_painted, this,
                                              [this] { connect_at_start_guarded(); });
        // A window that is never painted (started minimised) connects all the same.
        QTimer::singleShot(kLongestWaitForPaintMs, this, [this] { connect_at_start_guarded(); });
    });
}

void Connection::connect_at_start_guarded() {
    // Two triggers (the first paint, the time limit) and one connect: whichever comes first,
    // even while the other's connect is still under way.
    if (start_up_begun_) return;
    // A trigger that comes while an exchange is awaited (the window's first update) connects
    // once that is over.
    if (controller()->gate().waiting()) {
        controller()->gate().when_idle([this] { connect_at_start_guarded(); });
        return;
    }
    start_up_begun_ = true;
    QObject::disconnect(waiting_for_paint_);
    guarded("controller.connect()", [this] { connect_at_start(); });
    start_up_pending_ = false;
}

void Connection::connect_at_start() {
    // A failure stays in the message label: the window is the operator's, not the terminal.
    // Only a remembered address that is empty is no failure: nothing was there to connect to.
    // The remembered cable files are loaded first, so that the first update shows them; one
    // that cannot be loaded now is told (and kept in the message log), never fatal.
    const QString cables = load_remembered_cables(*model_);
    if (!cables.isEmpty()) {
        std::cerr << "ERROR " << cables.toStdString() << std::endl;
        view_->show_error(cables);
    }
    const auto failure = connect();
    if (model_->is_connected()) view_->set_tab_index(to_int(Tabs::CONTROLS));
    if (failure && failure->cause == ConnectFailure::Cause::ADDRESS) {
        const QString address = failure->instrument == BenchInstrument::IF ? view_->if_ip_address()
                                : failure->instrument == BenchInstrument::LO
                                    ? view_->lo_ip_address()
                                    : view_->xmu_ip_address();
        if (address.trimmed().isEmpty()) view_->clear_error();
    }
    // Connected (or nothing to connect to): the cable files' problem is what is left to tell.
    if (!cables.isEmpty() && (model_->is_connected() || view_->message_text().isEmpty()))
        view_->show_error(cables);
}

void Connection::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::connect_clicked, this,
                    &Connection::toggle_connected, "controller.toggle_connected()");
}

void Connection::toggle_connected() {
    if (view_->is_connected())
        disconnect();
    else
        connect();
}

void Connection::fail(Field field, const QString& message) {
    model_->disconnect_all();
    update_view_from_model();
    switch (field) {
        case Field::IF:
            view_->focus_if_ip_address();
            view_->select_if_ip_address();
            break;
        case Field::LO:
            view_->focus_lo_ip_address();
            view_->select_lo_ip_address();
            break;
        case Field::XMU:
            view_->focus_xmu_ip_address();
            view_->select_xmu_ip_address();
            break;
    }
    view_->show_error(message);
}

std::optional<ConnectFailure> Connection::connect() {
    trace("controller.connect()");
    view_->clear_error();
    const std::string if_address = view_->if_ip_address().toStdString();
    const std::string lo_address = view_->lo_ip_address().toStdString();
    const std::string xmu_address = view_->xmu_ip_address().toStdString();

    std::optional<ConnectFailure> failure;
    {
        WaitCursor wait;
        failure = connect_bench(*model_, {if_address, lo_address, xmu_address});
    }
    if (failure) {
        std::cerr << "ERROR in controller.connect(): " << failure->message
                  << (failure->reason.empty() ? "" : ": " + failure->reason) << std::endl;
        const Field field = failure->instrument == BenchInstrument::IF   ? Field::IF
                            : failure->instrument == BenchInstrument::LO ? Field::LO
                                                                         : Field::XMU;
        fail(field, QString::fromStdString(failure->message));
        return failure;
    }

    // The sensor is optional: the bench works without it, and a sensor that does not connect
    // is told in red with the bench connected.
    std::optional<ConnectFailure> sensor_failure;
    const std::string sensor_address = view_->sensor_ip_address().trimmed().toStdString();
    model_->disconnect_sensor();
    if (!sensor_address.empty()) {
        WaitCursor wait;
        sensor_failure = connect_power_sensor(*model_, sensor_address);
    }

    view_->set_control_mode(Mode::LOCKED);
    controller()->set_use_default_output_settings(true);
    update_view_from_model();
    if (sensor_failure) {
        std::cerr << "ERROR in controller.connect(): " << sensor_failure->message
                  << (sensor_failure->reason.empty() ? "" : ": " + sensor_failure->reason)
                  << std::endl;
        view_->show_error(QString::fromStdString(sensor_failure->message));
    } else if (const auto& problem = model_->xmu_factory_data_problem()) {
        std::cerr << "ERROR: XMU factory data could not be read: " << *problem << std::endl;
        view_->show_error(QStringLiteral("*XMU factory data could not be read (%1): built-in band "
                                         "table, no gain corrections")
                              .arg(QString::fromStdString(*problem)));
    } else {
        show_success(model_->sensor_instr() ? QStringLiteral("Instruments and sensor connected")
                                            : QStringLiteral("Instruments connected"));
    }

    // An address typed without a port is kept with the port it was reached on, so that the
    // next start, without this one's port options, connects to the same instruments.
    auto& settings = user_settings();
    settings.set_if_ip_address(address_with_port_in_use(if_address, model_->default_if_port()));
    settings.set_lo_ip_address(address_with_port_in_use(lo_address, model_->default_lo_port()));
    settings.set_xmu_ip_address(address_with_port_in_use(xmu_address, model_->default_xmu_port()));
    settings.set_sensor_ip_address(
        sensor_address.empty()
            ? std::nullopt
            : std::optional(address_with_port_in_use(sensor_address, model_->sensor_port())));
    if (!settings.save())
        std::cerr << "ERROR cannot save the instrument addresses to '"
                  << settings.filename().toStdString() << "'" << std::endl;
    return std::nullopt;
}

void Connection::disconnect() {
    trace("controller.disconnect()");
    view_->clear_error();
    model_->disconnect_all();
    model_->disconnect_sensor();
    view_->disconnect();
    update_view_from_model();
}

void Connection::update_subview_from_model() {
    // What the sensor offers goes with the bench: a sensor alone measures nothing.
    view_->set_sensor_connected(model_->is_connected() && model_->sensor_instr());
    if (model_->is_connected()) {
        view_->connect();
        return;
    }
    if (!view_->is_connected()) return;
    view_->disconnect();
    const char* lost = !model_->is_if_connected()   ? "*Connection to IF lost"
                       : !model_->is_lo_connected() ? "*Connection to LO lost"
                                                    : "*Connection to XMU lost";
    disconnect();
    update_view_from_model();
    view_->show_error(QString::fromLatin1(lost));
}

}  // namespace controller
