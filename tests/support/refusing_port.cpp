#include "support/refusing_port.h"

#include <stdexcept>

#include "support/qt_app.h"

RefusingPort::RefusingPort() {
    ensure_core_application();
    // Not shared: no other socket may bind the port while this one holds it.
    if (!socket_.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress))
        throw std::runtime_error("cannot bind a loopback port: " +
                                 socket_.errorString().toStdString());
    port_ = socket_.localPort();
}
