#include "instrument/tcp_transport.h"

#include <QElapsedTimer>
#include <algorithm>

#include "errors.h"
#include "instrument/block.h"

namespace {

// A text answer longer than this is refused instead of filling memory.
constexpr qint64 max_line_length = static_cast<qint64>(max_block_size);

std::string text(const QString& s) {
    return s.toStdString();
}

}  // namespace

TcpTransport::TcpTransport(std::string address, int port)
    : address_(std::move(address)), port_(port) {}

TcpTransport::~TcpTransport() {
    close();
}

std::string TcpTransport::peer_name() const {
    return address_ + ":" + std::to_string(port_);
}

void TcpTransport::open(int timeout_ms) {
    close();
    if (port_ < 1 || port_ > 65535)
        throw InstrumentError("cannot connect to " + peer_name() + ": invalid port");
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QString::fromStdString(address_), static_cast<quint16>(port_));
    if (!socket->waitForConnected(timeout_ms)) {
        const auto error = socket->error();
        const std::string message = text(socket->errorString());
        // A failed attempt must not hold a half-open connection: some instruments serve one
        // client only.
        socket->abort();
        if (error == QAbstractSocket::SocketTimeoutError)
            throw InstrumentTimeout("connecting to " + peer_name() + " timed out after " +
                                    std::to_string(timeout_ms) + " ms");
        throw InstrumentError("cannot connect to " + peer_name() + ": " + message);
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket_ = std::move(socket);
}

QTcpSocket& TcpTransport::open_socket(const char* what) {
    if (!socket_)
        throw InstrumentError(std::string("cannot ") + what + " " + peer_name() +
                              ": link is closed");
    return *socket_;
}

void TcpTransport::throw_lost(const std::string& what) {
    const std::string reason =
        socket_ ? text(socket_->errorString()) : std::string("link is closed");
    throw InstrumentConnectionLost("connection to " + peer_name() + " lost" +
                                   (what.empty() ? std::string() : " (" + what + ")") + ": " +
                                   reason);
}

void TcpTransport::wait_for_bytes(int wait_ms, int timeout_ms, const std::string& detail) {
    QTcpSocket& socket = *socket_;
    if (socket.state() != QAbstractSocket::ConnectedState) throw_lost(detail);
    if (socket.waitForReadyRead(std::max(wait_ms, 0))) return;
    if (socket.state() != QAbstractSocket::ConnectedState ||
        socket.error() != QAbstractSocket::SocketTimeoutError)
        throw_lost(detail);
    throw InstrumentTimeout(peer_name() + ": nothing received within " +
                                std::to_string(timeout_ms) + " ms" +
                                (detail.empty() ? std::string() : " (" + detail + ")"),
                            detail);
}

void TcpTransport::write(const QByteArray& bytes, int timeout_ms) {
    QTcpSocket& socket = open_socket("write to");
    if (socket.state() != QAbstractSocket::ConnectedState) throw_lost("while sending");
    if (socket.write(bytes) != bytes.size())
        throw InstrumentError("cannot write to " + peer_name() + ": " + text(socket.errorString()));
    const auto timed_out = [&] {
        return InstrumentTimeout(peer_name() + ": sending " + std::to_string(bytes.size()) +
                                 " bytes did not finish within " + std::to_string(timeout_ms) +
                                 " ms");
    };
    QElapsedTimer timer;
    timer.start();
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
            line.chop(1);
            return line;
        }
        const qint64 partial = socket.bytesAvailable();
        if (partial > max_line_length)
            throw InstrumentError("answer from " + peer_name() + " has no line end within " +
                                  std::to_string(max_line_length) + " bytes");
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
    std::size_t dropped = static_cast<std::size_t>(socket.readAll().size());
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int left = limit_ms - static_cast<int>(timer.elapsed());
        if (left <= 0 || socket.state() != QAbstractSocket::ConnectedState) break;
        if (!socket.waitForReadyRead(std::min(quiet_ms, left))) {
            if (socket.state() != QAbstractSocket::ConnectedState ||
                socket.error() != QAbstractSocket::SocketTimeoutError)
                throw_lost("while dropping " + std::to_string(dropped) + " unread bytes");
            break;  // quiet
        }
        dropped += static_cast<std::size_t>(socket.readAll().size());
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
    socket_->abort();
    socket_.reset();
}
