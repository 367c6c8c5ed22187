/*
 * Backs the connection panel: the four address fields and the button live in the generated form,
 * and the class forwards texts, validation, focus and selection to them. set_is_connected switches
 * both the fields' enabled state and the button's caption, and the constructor calls it once so
 * that a new panel starts unlocked and offering Connect. Clicks are not acted on here; they are
 * re-emitted as button_clicked for the owner, which decides what a click means and then calls
 * set_is_connected.
 */
#include "widgets/connect.h"

#include "ui_connect.h"

#include <QCoreApplication>

namespace widgets {

Connect::Connect(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::Connect>()) {
    ui->setupUi(this);
    set_is_connected(false);
    // Signal-to-signal connection: each click simply re-emits button_clicked.
    QObject::connect(ui->button, &QPushButton::clicked, this, &Connect::button_clicked);
}

Connect::~Connect() = default;

void Connect::set_is_connected(bool connected) {
    is_connected_ = connected;
    // The optional sensor field is locked along with the other three.
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(ui->ifIpAddress), static_cast<QLineEdit*>(ui->loIpAddress),
          static_cast<QLineEdit*>(ui->xmuIpAddress), static_cast<QLineEdit*>(ui->sensorIpAddress)})
        field->setEnabled(!connected);
    // Same translation context as the form's own texts.
    ui->button->setText(connected ? QCoreApplication::translate("Connect", "Disconnect")
                                  : QCoreApplication::translate("Connect", "Connect"));
}

QString Connect::if_ip_address() const {
    return ui->ifIpAddress->text();
}
void Connect::set_if_ip_address(const QString& address) {
    ui->ifIpAddress->setText(address);
}
QString Connect::lo_ip_address() const {
    return ui->loIpAddress->text();
}
void Connect::set_lo_ip_address(const QString& address) {
    ui->loIpAddress->setText(address);
}
QString Connect::xmu_ip_address() const {
    return ui->xmuIpAddress->text();
}
void Connect::set_xmu_ip_address(const QString& address) {
    ui->xmuIpAddress->setText(address);
}

QString Connect::sensor_ip_address() const {
    return ui->sensorIpAddress->text();
}
void Connect::set_sensor_ip_address(const QString& address) {
    ui->sensorIpAddress->setText(address);
}

// Reports the field's validator or input mask as set in the form; the optional sensor field has no
// such check here.
bool Connect::has_acceptable_if_ip_address() const {
    return ui->ifIpAddress->hasAcceptableInput();
}
bool Connect::has_acceptable_lo_ip_address() const {
    return ui->loIpAddress->hasAcceptableInput();
}
bool Connect::has_acceptable_xmu_ip_address() const {
    return ui->xmuIpAddress->hasAcceptableInput();
}
void Connect::focus_if_ip_address() {
    ui->ifIpAddress->setFocus();
}
void Connect::focus_lo_ip_address() {
    ui->loIpAddress->setFocus();
}
void Connect::focus_xmu_ip_address() {
    ui->xmuIpAddress->setFocus();
}
// Selecting all makes the next keystroke replace the whole address.
void Connect::select_if_ip_address() {
    ui->ifIpAddress->selectAll();
}
void Connect::select_lo_ip_address() {
    ui->loIpAddress->selectAll();
}
void Connect::select_xmu_ip_address() {
    ui->xmuIpAddress->selectAll();
}

}  // namespace widgets
