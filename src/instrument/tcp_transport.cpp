/*
 * Carries an instrument link over TCP with Qt's blocking socket calls. open() connects to a
 * literal address, or asks the replaceable host resolver for a name, and then tries each address
 * in turn within one time budget. Reads, writes and drains wait in slices of kBreakOffSlice_ms, so
 * that ExchangeThreads::broken_off() is seen soon. Socket failures become
 * InstrumentConnectionLost, InstrumentTimeout or InstrumentError, with texts built from
 * peer_name() and plain_cause(). The resolver is one process-wide value; ScopedHostResolver swaps
 * it for a scope and restores the previous one.
 */
#include "instrument/tcp_transport.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "errors.h"
#include "instrument/block.h"
#include "instrument/exchange_threads.h"
#include "number_text.h"

namespace {

// A text answer longer than this is refused instead of filling memory.
constexpr qint64 max_line_length = static_cast<qint64>(max_block_size);

// The longest a wait goes without looking whether the operator broke it off.
constexpr int kBreakOffSlice_ms = 20;

// The fixed start of every resolution failure text, so that is_cannot_resolve_text() can recognise
// such failures by their prefix.
constexpr char cannot_resolve_head[] = "Cannot resolve '";

std::string text(const QString& s) {
    return s.toStdString();
}

// What a socket error means to the operator, in the words of a failure text.
std::string plain_cause(QAbstractSocket::SocketError error, const QString& system_text) {
    // Known errors get short wording; any other error falls back to the system's own text.
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return "connection refused";
        case QAbstractSocket::RemoteHostClosedError:
            return "closed the link";
        case QAbstractSocket::HostNotFoundError:
            return "host not found";
        case QAbstractSocket::NetworkError:
            return "network unreachable";
        case QAbstractSocket::SocketAccessError:
            return "not permitted";
        case QAbstractSocket::SocketResourceError:
            return "out of system resources";
        case QAbstractSocket::SocketTimeoutError:
            return "timed out";
        case QAbstractSocket::UnsupportedSocketOperationError:
            return "address not supported here";
        default:
            return text(system_text);
    }
}

// A function-local static holds the system resolver from first use; set_host_resolver() replaces
// it for every later lookup.
HostResolver& current_resolver() {
    static HostResolver resolver = system_host_resolver();
    return resolver;
}

}  // namespace

void set_host_resolver(HostResolver resolver) {
    current_resolver() = std::move(resolver);
}

const HostResolver& host_resolver() {
    return current_resolver();
}

HostResolver system_host_resolver() {
    return [](const QString& name, std::function<void(const QHostInfo&)> done) {
        // A blocking lookup (QHostInfo::fromName is thread-safe) on a thread of its own: the
        // caller's thread keeps no event loop running for it, and a lookup that outlasts the
        // caller's patience ends on its own.
        std::thread([name, done = std::move(done)] { done(QHostInfo::fromName(name)); }).detach();
    };
}

// The current resolver is copied before the swap and put back by the destructor, so nested scopes
// unwind in reverse order.
ScopedHostResolver::ScopedHostResolver(HostResolver resolver) : previous_(host_resolver()) {
    set_host_resolver(std::move(resolver));
}

ScopedHostResolver::~ScopedHostResolver() {
    set_host_resolver(std::move(previous_));
}

std::string cannot_resolve_text(const std::string& name) {
    return cannot_resolve_head + name + "'";
}

// rfind from position 0 can only match at the start, so this is a prefix test.
bool is_cannot_resolve_text(const std::string& text) {
    return text.rfind(cannot_resolve_head, 0) == 0;
}

// Whole seconds print as integers, e.g. 5000 gives "5 s"; any other value goes through
// number_text(), e.g. 1500 becomes number_text(1.5).
std::string seconds_text(int milliseconds) {
    if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
    return number_text(milliseconds / 1000.0) + " s";
}

TcpTransport::TcpTransport(std::string address, int port)
    : address_(std::move(address)), port_(port) {}

TcpTransport::~TcpTransport() {
    close();
}

std::string TcpTransport::peer_name() const {
    return address_ + ":" + std::to_string(port_);
}

QList<QHostAddress> TcpTransport::resolve(int timeout_ms) {
    const QString name = QString::fromStdString(address_);
    // Shared with the resolver, which may answer from another thread, and after this call has
    // given up.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<QHostInfo> info;
    };
    // Shared ownership keeps the Lookup alive if the resolver answers after resolve() has returned
    // or thrown. Only the first answer is stored.
    auto lookup = std::make_shared<Lookup>();
    host_resolver()(name, [lookup](const QHostInfo& info) {
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        if (!lookup->info) lookup->info = info;
        lookup->answered.notify_all();
    });
    std::optional<QHostInfo> info;
    {
        // Shown on the busy line, and broken off by the operator like any other wait.
        const ExchangeThreads::Waiting waiting("the address of " + address_, timeout_ms);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::unique_lock<std::mutex> lock(lookup->mutex);
        // Each round waits at most kBreakOffSlice_ms, and a notification wakes it early. A 5000 ms
        // time-out takes up to about 250 rounds.
        while (!lookup->info && std::chrono::steady_clock::now() < end) {
            lookup->answered.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                                end - std::chrono::steady_clock::now(),
                                                std::chrono::milliseconds(kBreakOffSlice_ms)));
            // The answer is checked before the break-off, so an answer that arrives together with
            // a break-off still wins.
            if (lookup->info) break;
            if (const auto reason = ExchangeThreads::broken_off())
                throw ActionInterrupted(*reason, 0);
        }
        info = lookup->info;
    }
    // No answer in time is an InstrumentTimeout; an answer with an error or with no addresses is
    // an InstrumentError.
    if (!info)
        throw InstrumentTimeout(cannot_resolve_text(address_) + ": timed out after " +
                                seconds_text(timeout_ms));
    if (info->error() != QHostInfo::NoError || info->addresses().isEmpty())
        throw InstrumentError(cannot_resolve_text(address_));
    return info->addresses();
}

void TcpTransport::open(int timeout_ms) {
    close();
    // The port is checked before any lookup, so 0 or 70000 fail at once without network traffic.
    if (port_ < 1 || port_ > 65535) throw InstrumentError(peer_name() + ": invalid port");
    QElapsedTimer timer;
    timer.start();
    const auto timed_out = [&] {
        return InstrumentTimeout(peer_name() + ": timed out after " + seconds_text(timeout_ms));
    };
    QHostAddress literal;
    // A numeric address skips the resolver, because setAddress() returns false for a host name.
    const QList<QHostAddress> addresses = literal.setAddress(QString::fromStdString(address_))
                                              ? QList<QHostAddress>{literal}
                                              : resolve(timeout_ms);
    std::string cause;
    for (const QHostAddress& address : addresses) {
        // All addresses share one budget counted from the start of open(), lookup included. With
        // 5000 ms and 4800 ms already spent, the next address gets 200 ms.
        const int left = timeout_ms - static_cast<int>(timer.elapsed());
        if (left <= 0) throw timed_out();
        auto socket = std::make_unique<QTcpSocket>();
        {
            // Qt registers some of its types as a process's first connection begins, and not
            // safely from two threads at once (it warns on standard error): the first goes
            // alone.
            static std::mutex first_connection;
            static std::atomic<bool> begun_once{false};
            std::unique_lock<std::mutex> alone(first_connection, std::defer_lock);
            // Callers that arrive while begun_once is still false queue on the mutex. Once the
            // first connectToHost() has returned, later callers skip the lock.
            if (!begun_once) alone.lock();
            socket->connectToHost(address, static_cast<quint16>(port_));
            begun_once = true;
        }
        // In short slices, shown on the busy line: the operator may break a handshake off.
        bool connected = false;
        {
            const ExchangeThreads::Waiting waiting("a connection to " + peer_name(), timeout_ms);
            QElapsedTimer attempt;
            attempt.start();
            for (;;) {
                const int remaining = left - static_cast<int>(attempt.elapsed());
                // remaining can fall below zero once the attempt outlasts left; the slice is
                // clamped to zero.
                const int slice = std::max(std::min(remaining, kBreakOffSlice_ms), 0);
                if (socket->waitForConnected(slice)) {
                    connected = true;
                    break;
                }
                // Any error other than a slice time-out ends this address, and so does the last
                // slice of its budget.
                if (socket->error() != QAbstractSocket::SocketTimeoutError || remaining <= slice)
                    break;
                // The pending attempt is aborted before the interruption is reported.
                if (const auto reason = ExchangeThreads::broken_off()) {
                    socket->abort();
                    throw ActionInterrupted(*reason, 0);
                }
            }
        }
        if (connected) {
            // LowDelayOption disables Nagle's algorithm, so short commands go out at once.
            // KeepAliveOption lets the system notice a peer that vanished silently.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
            socket_ = std::move(socket);
            return;
        }
        const auto error = socket->error();
        cause = plain_cause(error, socket->errorString());
        // A failed attempt must not hold a half-open connection: some instruments serve one
        // client only.
        socket->abort();
        // A time-out ends open() outright instead of trying the next address. Other failures move
        // on, and the last one's cause is kept.
        if (error == QAbstractSocket::SocketTimeoutError) throw timed_out();
    }
    // Reached when every address failed without a time-out. The list always has at least one
    // entry, because resolve() throws when it finds none.
    throw InstrumentError(peer_name() + ": " + cause);
}

QTcpSocket& TcpTransport::open_socket(const char* what) {
    if (!socket_) throw InstrumentError(peer_name() + ": cannot " + what + " a closed link");
    return *socket_;
}

void TcpTransport::throw_lost(const std::string& what) {
    // A peer that closed the link gets its own wording; other errors are prefixed "link lost:".
    const std::string cause =
        !socket_ ? std::string("link is closed")
        : socket_->error() == QAbstractSocket::RemoteHostClosedError
            ? std::string("closed the link")
            : "link lost: " + plain_cause(socket_->error(), socket_->errorString());
    throw InstrumentConnectionLost(peer_name() + ": " + cause +
                                   (what.empty() ? std::string() : " (" + what + ")"));
}

// wait_ms is the time actually waited; timeout_ms is only the figure named in the failure text.
void TcpTransport::wait_for_bytes(int wait_ms, int timeout_ms, const std::string& detail) {
    QTcpSocket& socket = *socket_;
    if (socket.state() != QAbstractSocket::ConnectedState) throw_lost(detail);
    // In short slices, so that a wait broken off by the operator ends at once.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int left = std::max(wait_ms - static_cast<int>(timer.elapsed()), 0);
        const int slice = std::min(left, kBreakOffSlice_ms);
        if (socket.waitForReadyRead(slice)) return;
        if (socket.state() != QAbstractSocket::ConnectedState ||
            socket.error() != QAbstractSocket::SocketTimeoutError)
            throw_lost(detail);
        // A break-off ends the wait as an InstrumentTimeout, not as an interruption.
        if (left <= slice || ExchangeThreads::broken_off()) break;
    }
    throw InstrumentTimeout(peer_name() + ": nothing received within " +
                                std::to_string(timeout_ms) + " ms" +
                                (detail.empty() ? std::string() : " (" + detail + ")"),
                            detail);
}

void TcpTransport::write(const QByteArray& bytes, int timeout_ms) {
    QTcpSocket& socket = open_socket("write to");
    if (socket.state() != QAbstractSocket::ConnectedState) throw_lost("while sending");
    // Qt takes the bytes into its buffer here; any count short of the full size is refused before
    // waiting.
    if (socket.write(bytes) != bytes.size())
        throw InstrumentError(
            peer_name() + ": cannot write: " + plain_cause(socket.error(), socket.errorString()));
    const auto timed_out = [&] {
        return InstrumentTimeout(peer_name() + ": sending " + std::to_string(bytes.size()) +
                                 " bytes did not finish within " + std::to_string(timeout_ms) +
                                 " ms");
    };
    QElapsedTimer timer;
    timer.start();
    // Blocks until the system has taken every buffered byte, all within one budget of timeout_ms.
    while (socket.bytesToWrite() > 0) {
        const int left = timeout_ms - static_cast<int>(timer.elapsed());
        if (left <= 0) throw timed_out();
        if (!socket.waitForBytesWritten(left)) {
            if (socket.state() != QAbstractSocket::ConnectedState ||
                socket.error() != QAbstractSocket::SocketTimeoutError)
                throw_lost("while sending");
            throw timed_out();
        }
    }
}

QByteArray TcpTransport::read_line(int timeout_ms) {
    QTcpSocket& socket = open_socket("read from");
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (socket.canReadLine()) {
            QByteArray line = socket.readLine();
            // chop() removes the line feed that readLine() keeps; a carriage return before it
            // stays in the line.
            line.chop(1);
            return line;
        }
        const qint64 partial = socket.bytesAvailable();
        // Checked only while no complete line is buffered, so a runaway line fails before its line
        // feed ever arrives.
        if (partial > max_line_length)
            throw InstrumentError("answer from " + peer_name() + " has no line end within " +
                                  std::to_string(max_line_length) + " bytes");
        // Each wait gets what is left of one budget, so partial chunks cannot stretch the read
        // past timeout_ms.
        wait_for_bytes(timeout_ms - static_cast<int>(timer.elapsed()), timeout_ms,
                       partial > 0
                           ? "incomplete: " + std::to_string(partial) + " bytes without a line end"
                           : std::string());
    }
}

QByteArray TcpTransport::read_exactly(std::size_t count, int timeout_ms) {
    QTcpSocket& socket = open_socket("read from");
    QByteArray data;
    data.resize(static_cast<int>(count));
    std::size_t got = 0;
    while (got < count) {
        if (socket.bytesAvailable() > 0) {
            const qint64 n = socket.read(data.data() + got, static_cast<qint64>(count - got));
            if (n < 0) throw_lost("read failed");
            got += static_cast<std::size_t>(n);
            continue;
        }
        // Unlike read_line(), each wait gets the full timeout_ms again, so the limit counts from
        // the last bytes received.
        wait_for_bytes(
            timeout_ms, timeout_ms,
            "incomplete: " + std::to_string(got) + " of " + std::to_string(count) + " bytes");
    }
    return data;
}

QByteArray TcpTransport::discard_pending() {
    if (!socket_) return {};
    // Pull in what the system has received; never waits.
    for (int i = 0; i < 64 && socket_->state() == QAbstractSocket::ConnectedState &&
                    socket_->waitForReadyRead(0);
         ++i) {
    }
    return socket_->readAll();
}

std::size_t TcpTransport::discard_until_quiet(int quiet_ms, int limit_ms) {
    if (!socket_) return 0;
    QTcpSocket& socket = *socket_;
    // What is already buffered is dropped and counted first.
    std::size_t dropped = static_cast<std::size_t>(socket.readAll().size());
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer quiet;
    quiet.start();
    for (;;) {
        const int left = limit_ms - static_cast<int>(timer.elapsed());
        // The quiet timer restarts on every arrival, so this ends after quiet_ms with nothing new,
        // or at limit_ms regardless. With quiet_ms 100 and bytes every 50 ms, it runs until
        // limit_ms.
        const int quiet_left = quiet_ms - static_cast<int>(quiet.elapsed());
        if (left <= 0 || quiet_left <= 0 || socket.state() != QAbstractSocket::ConnectedState ||
            ExchangeThreads::broken_off())
            break;
        if (!socket.waitForReadyRead(std::min({quiet_left, left, kBreakOffSlice_ms}))) {
            if (socket.state() != QAbstractSocket::ConnectedState ||
                socket.error() != QAbstractSocket::SocketTimeoutError)
                throw_lost("while dropping " + std::to_string(dropped) + " unread bytes");
            // A slice that merely timed out loops again, leaving the quiet and limit checks to
            // decide.
            continue;
        }
        dropped += static_cast<std::size_t>(socket.readAll().size());
        quiet.restart();
    }
    return dropped;
}

bool TcpTransport::connected() {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
    // Without an event loop the socket learns of a closed peer only when it looks.
    socket_->waitForReadyRead(0);
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void TcpTransport::close() {
    if (!socket_) return;
    // abort() discards unsent bytes and closes at once, without a graceful shutdown.
    socket_->abort();
    socket_.reset();
}
