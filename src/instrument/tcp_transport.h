#pragma once

#include <QTcpSocket>
#include <memory>
#include <string>

#include "instrument/transport.h"

// A transport over one TCP connection, used with blocking waits on the calling thread
// (the program runs every exchange on the GUI thread). Nagle's algorithm is off, so a short
// command leaves at once.
class TcpTransport : public Transport {
  public:
    TcpTransport(std::string address, int port);
    ~TcpTransport() override;

    void open(int timeout_ms) override;
    void write(const QByteArray& bytes, int timeout_ms) override;
    QByteArray read_line(int timeout_ms) override;
    QByteArray read_exactly(std::size_t count, int timeout_ms) override;
    QByteArray discard_pending() override;
    std::size_t discard_until_quiet(int quiet_ms, int limit_ms) override;
    bool connected() override;
    void close() override;
    std::string peer_name() const override;

  private:
    QTcpSocket& open_socket(const char* what);
    // Waits up to `wait_ms` for more bytes; throws the matching kind when none come. The
    // messages give `timeout_ms`, the caller's whole time-out, and `detail` (what has come).
    void wait_for_bytes(int wait_ms, int timeout_ms, const std::string& detail);
    [[noreturn]] void throw_lost(const std::string& what);

    std::string address_;
    int port_;
    std::unique_ptr<QTcpSocket> socket_;
};
