#pragma once

#include <QHostInfo>
#include <QString>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <string>

#include "instrument/transport.h"

// Looks a host name up and hands the result to `done`: at once, or later from any thread; it
// may also never call it. The caller waits without running an event loop, so a resolver must
// not need the caller's thread to answer. A call of `done` after the link has given up
// waiting, or a second call, is harmless.
using HostResolver =
    std::function<void(const QString& name, std::function<void(const QHostInfo&)> done)>;

// The process-wide resolver that every TcpTransport uses for host names (literal IPv4 and IPv6
// addresses are never looked up); the system's resolver until replaced. The system's resolver
// looks each name up on a thread of its own, which ends with the lookup even when nobody
// waits for it any more.
void set_host_resolver(HostResolver resolver);
const HostResolver& host_resolver();
HostResolver system_host_resolver();

// Puts a resolver in place for its own lifetime and restores the earlier one afterwards.
class ScopedHostResolver {
  public:
    explicit ScopedHostResolver(HostResolver resolver);
    ~ScopedHostResolver();
    ScopedHostResolver(const ScopedHostResolver&) = delete;
    ScopedHostResolver& operator=(const ScopedHostResolver&) = delete;

  private:
    HostResolver previous_;
};

// The failure text of a host name that does not resolve: "Cannot resolve 'name'". Unlike the
// other link failures, which begin with the link's "address:port", it names the host alone.
std::string cannot_resolve_text(const std::string& name);
bool is_cannot_resolve_text(const std::string& text);

// A duration as an operator reads it: "5 s", "0.25 s".
std::string seconds_text(int milliseconds);

// A transport over one TCP connection, used with blocking waits on the calling thread
// (the program runs every exchange on the GUI thread). Nagle's algorithm is off, so a short
// command leaves at once.
//
// Opening is bounded by its time-out as a whole: looking a host name up (through
// host_resolver(); the calling thread waits without running its event loop, so nothing else
// of the program runs in the middle of an exchange) and then connecting to each of its
// addresses in turn within what is left. Failure texts begin with
// "address:port: " and give the cause in plain words ("connection refused", "timed out after
// 5 s", "closed the link"); an unresolvable name fails with cannot_resolve_text().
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
    bool answers_can_come_late() const override { return true; }
    bool connected() override;
    void close() override;
    std::string peer_name() const override;

  private:
    // The addresses of the host name, within `timeout_ms`.
    QList<QHostAddress> resolve(int timeout_ms);
    QTcpSocket& open_socket(const char* what);
    // Waits up to `wait_ms` for more bytes; throws the matching kind when none come. The
    // messages give `timeout_ms`, the caller's whole time-out, and `detail` (what has come).
    void wait_for_bytes(int wait_ms, int timeout_ms, const std::string& detail);
    [[noreturn]] void throw_lost(const std::string& what);

    std::string address_;
    int port_;
    std::unique_ptr<QTcpSocket> socket_;
};
