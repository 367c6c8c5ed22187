#include "support/fault_proxy.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "errors.h"
#include "instrument/block.h"
#include "instrument/link_log.h"
#include "support/qt_app.h"

std::ostream& operator<<(std::ostream& out, const ProxiedMessage& message) {
    return out << message.index << " " << message.proxy << ": "
               << LinkLog::describe(QByteArray::fromStdString(message.text)).toStdString();
}

void FaultPlan::arm(std::size_t index, Fault kind, int late_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_index_ = index;
    armed_ = kind;
    late_ms_ = late_ms;
    fired_ = false;
}

void FaultPlan::set_on_message(std::function<void(std::size_t)> on_message) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_message_ = std::move(on_message);
}

std::vector<ProxiedMessage> FaultPlan::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::size_t FaultPlan::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

bool FaultPlan::wait_for_count(std::size_t count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return messages_.size() >= count; });
}

bool FaultPlan::fired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

void FaultPlan::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    armed_index_ = 0;
    armed_ = Fault::NONE;
    late_ms_ = 0;
    fired_ = false;
    on_message_ = nullptr;
}

FaultPlan::Action FaultPlan::arrive(const std::string& proxy, const std::string& text) {
    Action action{0, Fault::NONE, 0};
    std::function<void(std::size_t)> on_message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        action.index = messages_.size() + 1;
        messages_.push_back({action.index, proxy, text});
        if (armed_ != Fault::NONE && armed_index_ == action.index) {
            action.fault = armed_;
            action.late_ms = late_ms_;
            fired_ = true;
        }
        on_message = on_message_;
    }
    changed_.notify_all();
    // Outside the lock: the callback may use the plan.
    if (on_message) on_message(action.index);
    return action;
}

namespace {

using Clock = std::chrono::steady_clock;

// The end (one past its last byte) of the definite-length block "#<n><length><bytes>" that
// begins at `at`; -1 while not all of it has come; 0 when no block that can be framed begins
// there (the '#' is text).
qint64 block_end(const QByteArray& bytes, int at) {
    const qint64 size = bytes.size();
    if (at + 1 >= size) return -1;
    try {
        const qint64 digits = static_cast<qint64>(block_digit_count(bytes[at + 1]));
        if (at + 2 + digits > size) return -1;
        const std::size_t length = block_length(
            std::string_view(bytes.constData() + at + 2, static_cast<std::size_t>(digits)));
        const qint64 end = at + 2 + digits + static_cast<qint64>(length);
        return end > size ? -1 : end;
    } catch (const BlockFormatError&) {
        return 0;
    }
}

// Where the line feed that ends the first message in `bytes` is, or -1 while it has not come.
// The scan starts at `from`, which is left where the next scan is to start (nothing before it
// ends the message). A line feed inside a block's data does not end a message.
int message_end(const QByteArray& bytes, int& from) {
    int i = from;
    while (i < bytes.size()) {
        if (bytes[i] == '\n') return i;
        if (bytes[i] == '#') {
            const qint64 end = block_end(bytes, i);
            if (end < 0) {
                from = i;
                return -1;
            }
            if (end > 0) {
                i = static_cast<int>(end);
                continue;
            }
        }
        ++i;
    }
    from = i;
    return -1;
}

// True when the peer's system has acknowledged every byte written to `socket`: the peer has it
// queued for reading.
bool acknowledged(QTcpSocket& socket) {
    if (socket.state() != QAbstractSocket::ConnectedState) return true;
    int unacknowledged = 0;
    if (::ioctl(static_cast<int>(socket.socketDescriptor()), SIOCOUTQ, &unacknowledged) != 0)
        return true;
    return unacknowledged == 0;
}

}  // namespace

bool is_query(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return false;
    const auto end = text.find_first_of(" \t\r", start);
    return text[(end == std::string::npos ? text.size() : end) - 1] == '?';
}

// One client connection and the proxy's own connection to the instrument for it. Lives on the
// proxy's thread and deletes itself once both connections are closed.
class FaultProxy::Connection : public QObject {
  public:
    Connection(FaultProxy& proxy, QTcpSocket* client, QObject* parent)
        : QObject(parent), proxy_(proxy), client_(client), upstream_(new QTcpSocket(this)) {
        client_->setParent(this);
        {
            std::lock_guard<std::mutex> lock(proxy_.mutex_);
            ++proxy_.open_connections_;
        }
        hold_timer_.setSingleShot(true);
        hold_timer_.setTimerType(Qt::PreciseTimer);
    }

    ~Connection() override {
        {
            std::lock_guard<std::mutex> lock(proxy_.mutex_);
            --proxy_.open_connections_;
        }
        proxy_.changed_.notify_all();
    }

    void open() {
        upstream_->connectToHost(QHostAddress::LocalHost,
                                 static_cast<quint16>(proxy_.upstream_port_));
        if (!upstream_->waitForConnected(5000)) {
            client_->abort();
            deleteLater();
            return;
        }
        for (QTcpSocket* socket : {client_, upstream_})
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client_, &QTcpSocket::readyRead, this, [this] { from_client(); });
        connect(upstream_, &QTcpSocket::readyRead, this, [this] { from_upstream(); });
        connect(client_, &QTcpSocket::disconnected, this, [this] {
            close();
            forget_when_closed();
        });
        connect(upstream_, &QTcpSocket::disconnected, this, [this] {
            upstream_gone_ = true;
            if (held_.empty()) close();
            forget_when_closed();
        });
        connect(&hold_timer_, &QTimer::timeout, this, [this] { send_held(); });
        from_client();  // what came while the instrument was being reached
    }

  private:
    void from_client() {
        pending_.append(client_->readAll());
        int end;
        while (!closing_ && (end = message_end(pending_, scanned_)) >= 0) {
            const QByteArray message = pending_.left(end + 1);
            pending_.remove(0, end + 1);
            scanned_ = 0;
            handle(message);
        }
        if (closing_) pending_.clear();
    }

    // `message` with its line feed.
    void handle(const QByteArray& message) {
        const std::string text(message.constData(), static_cast<std::size_t>(message.size() - 1));
        const auto action = proxy_.arrive(text);
        if (silent_) return;
        switch (action.fault) {
            case Fault::NONE:
                upstream_->write(message);
                return;
            case Fault::CLOSE_AFTER:
                upstream_->write(message);
                close();
                return;
            case Fault::SILENT:
                silent_ = true;
                held_.clear();
                hold_timer_.stop();
                return;
            case Fault::GARBAGE:
                if (!is_query(text)) upstream_->write(message);
                client_->write(garbage_line());
                return;
            case Fault::LATE:
                upstream_->write(message);
                late_ms_ = action.late_ms;
                return;
        }
    }

    void from_upstream() {
        const QByteArray bytes = upstream_->readAll();
        if (silent_ || closing_ || bytes.isEmpty()) return;
        if (!late_ms_) {
            client_->write(bytes);
            return;
        }
        held_.emplace_back(Clock::now() + std::chrono::milliseconds(*late_ms_), bytes);
        if (!hold_timer_.isActive()) hold_until_next();
    }

    // Sends what is due of the held-back bytes and waits for the next.
    void send_held() {
        while (!held_.empty() && held_.front().first <= Clock::now()) {
            client_->write(held_.front().second);
            held_.pop_front();
        }
        if (held_.empty() && upstream_gone_) {
            close();
            forget_when_closed();
            return;
        }
        hold_until_next();
    }

    void hold_until_next() {
        if (held_.empty()) return;
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(held_.front().first - Clock::now());
        hold_timer_.start(static_cast<int>(std::max<qint64>(wait.count(), 0)));
    }

    // Closes both connections: the instrument's once it has everything sent to it (it gets the
    // end of the stream and closes in turn), then the client's, so that a client that sees its
    // connection end finds the instrument has had every message before.
    void close() {
        if (closing_) return;
        closing_ = true;
        held_.clear();
        hold_timer_.stop();
        while (upstream_->bytesToWrite() > 0 && upstream_->waitForBytesWritten(1000)) {
        }
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        while (!acknowledged(*upstream_) && Clock::now() < deadline)
            upstream_->waitForReadyRead(1);  // what comes is dropped: the connection is closing
        if (upstream_->state() == QAbstractSocket::ConnectedState)
            ::shutdown(static_cast<int>(upstream_->socketDescriptor()), SHUT_WR);
        client_->disconnectFromHost();
    }

    void forget_when_closed() {
        if (forgotten_ || client_->state() != QAbstractSocket::UnconnectedState ||
            upstream_->state() != QAbstractSocket::UnconnectedState)
            return;
        forgotten_ = true;
        deleteLater();
    }

    FaultProxy& proxy_;
    QTcpSocket* client_;    // a child
    QTcpSocket* upstream_;  // a child
    QTimer hold_timer_;     // for LATE: the next held-back bytes are due
    QByteArray pending_;    // from the client, not yet a whole message
    int scanned_ = 0;       // how far pending_ is known to hold no message end
    bool silent_ = false;
    std::optional<int> late_ms_;
    std::deque<std::pair<Clock::time_point, QByteArray>> held_;
    bool upstream_gone_ = false;
    bool closing_ = false;
    bool forgotten_ = false;
};

FaultProxy::FaultProxy(int upstream_port, std::string name, std::shared_ptr<FaultPlan> plan)
    : upstream_port_(upstream_port), name_(std::move(name)), plan_(std::move(plan)) {
    if (!plan_) throw std::invalid_argument("a fault proxy needs a plan");
}

FaultProxy::~FaultProxy() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (loop_) QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
    }
    if (thread_) thread_->wait();
}

bool FaultProxy::wait_until_idle(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [this] { return open_connections_ == 0; });
}

void FaultProxy::start() {
    ensure_core_application();
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return listening_; }))
        throw std::runtime_error("fault proxy did not start");
    if (port_ == 0) throw std::runtime_error("fault proxy cannot listen");
}

void FaultProxy::run() {
    QEventLoop loop;
    QObject connections;  // the parent of every connection still served
    QTcpServer server;
    const bool ok = server.listen(QHostAddress::LocalHost, 0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = ok ? server.serverPort() : 0;
        listening_ = true;
        loop_ = ok ? &loop : nullptr;
    }
    changed_.notify_all();
    if (!ok) return;
    QObject::connect(&server, &QTcpServer::newConnection, &connections, [&] {
        while (QTcpSocket* client = server.nextPendingConnection())
            (new Connection(*this, client, &connections))->open();
    });
    loop.exec();
    std::lock_guard<std::mutex> lock(mutex_);
    loop_ = nullptr;
}
