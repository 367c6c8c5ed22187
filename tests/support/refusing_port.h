#pragma once

#include <QHostAddress>
#include <QTcpSocket>

// A loopback TCP port that is bound but never listens: a connection to it is refused. The
// port stays bound while the object lives, so nothing else can take it in the meantime.
class RefusingPort {
  public:
    // Throws std::runtime_error when no port can be bound.
    RefusingPort();
    int port() const { return port_; }

  private:
    QTcpSocket socket_;
    int port_ = 0;
};
