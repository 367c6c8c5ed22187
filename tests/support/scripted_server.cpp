/*
 * Runs a loopback TCP server on a QThread whose run() loop owns the listening socket and the one
 * client socket, while the test's thread calls start(), release(), close_client() and the wait
 * functions. Both sides share received_, replies_, port_, listening_, released_, close_requested_
 * and client_descriptor_ under mutex_, and each change is announced through changed_. The loop
 * reads script_ without the lock, so on() must not run once start() has. The destructor sets stop_
 * and joins the thread.
 */
#include "support/scripted_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#if defined(__linux__)
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

#include "support/qt_app.h"

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that a waiter on changed_ cannot check its predicate, miss the
        // notify and sleep on.
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_) thread_->wait();
}

void ScriptedServer::on(const std::string& line, Reply reply) {
    // The loop answers with the front reply and pops it only while another stays behind, so the
    // last one repeats.
    script_[line].push_back(std::move(reply));
}

void ScriptedServer::start() {
    ensure_core_application();
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
    std::unique_lock<std::mutex> lock(mutex_);
    // listening_ turns true whether listen() succeeded or not, so a failure ends this wait at
    // once; port_ 0 then tells it apart.
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return listening_; }))
        throw std::runtime_error("scripted server did not start");
    if (port_ == 0) throw std::runtime_error("scripted server cannot listen");
}

void ScriptedServer::release(const std::string& gate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_.insert(gate);
    }
    changed_.notify_all();
}

bool ScriptedServer::close_client(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The loop acts on this only while a client is connected; with none, the flag stays set and
    // the next client accepted is dropped on the following pass.
    close_requested_ = true;
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [this] { return !close_requested_; });
}

QByteArray ScriptedServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedServer::received_lines() const {
    std::vector<std::string> lines;
    for (const QByteArray& line : received().split('\n')) lines.push_back(line.toStdString());
    // "a\nb\n" splits into "a", "b" and ""; only that trailing empty piece is dropped, so nothing
    // received gives no lines.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool ScriptedServer::delivered_locked() const {
    // No connection means nothing is left in flight.
    if (client_descriptor_ < 0) return true;
#if defined(__linux__)
    // Bytes in the send queue that the peer has not acknowledged yet. The peer's system
    // acknowledges a segment once it is queued for reading, so zero means the client has it.
    int unacknowledged = 0;
    // A failing ioctl counts as not delivered, so the caller keeps asking until its deadline.
    if (::ioctl(static_cast<int>(client_descriptor_), SIOCOUTQ, &unacknowledged) != 0) return false;
    return unacknowledged == 0;
#else
    // No portable way to ask: bytes handed to the system are taken as delivered.
    return true;
#endif
}

bool ScriptedServer::wait_for_replies(int count, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return replies_ >= count; })) return false;
    }
    // The remaining time is handed on: with 5000 ms and the count reached at 4200 ms, 800 ms are
    // left for the acknowledgement.
    return wait_until_delivered(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()));
}

bool ScriptedServer::wait_until_delivered(std::chrono::milliseconds timeout) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    // An acknowledgement is no event of ours: look again every millisecond until the deadline.
    while (!delivered_locked()) {
        const auto now = clock::now();
        // stop_ ends the wait early with false, so the destructor is not held up.
        if (now >= deadline || stop_) return false;
        changed_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(1)));
    }
    return true;
}

void ScriptedServer::wait_for_gate(const std::string& gate) {
    if (gate.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // A released gate stays in released_, so later replies at the same gate go without waiting.
    changed_.wait(lock, [&] { return stop_ || released_.count(gate) > 0; });
}

bool ScriptedServer::receive_lines(QTcpSocket& client, QByteArray& pending, int count) {
    // pending no longer holds the answered line: with after_lines 2 and "B\n" pending, reading
    // goes on until "B\nC\n".
    while (pending.count('\n') < count) {
        if (stop_ || client.state() != QAbstractSocket::ConnectedState) return false;
        // Short waits keep stop_ and the connection state checked about every 20 ms.
        if (client.bytesAvailable() == 0 && !client.waitForReadyRead(20)) continue;
        const QByteArray bytes = client.readAll();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(bytes);
        }
        pending.append(bytes);
    }
    return true;
}

void ScriptedServer::run() {
    QTcpServer server;
    const bool ok = server.listen(QHostAddress::LocalHost, 0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set even on failure so that start() stops waiting.
        port_ = ok ? server.serverPort() : 0;
        listening_ = true;
    }
    changed_.notify_all();
    if (!ok) return;

    std::unique_ptr<QTcpSocket> client;
    QByteArray pending;
    // The descriptor is cleared first so that delivered_locked() stops asking about a socket being
    // closed.
    const auto drop_client = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            client_descriptor_ = -1;
        }
        client->disconnectFromHost();
        if (client->state() != QAbstractSocket::UnconnectedState) client->waitForDisconnected(1000);
        client.reset();
    };
    while (!stop_) {
        bool close_now = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            close_now = close_requested_ && client;
        }
        if (close_now) {
            drop_client();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                close_requested_ = false;
            }
            changed_.notify_all();
            continue;
        }
        if (!client) {
            if (!server.waitForNewConnection(20)) continue;
            client.reset(server.nextPendingConnection());
            // The accepted socket is a child of the server; detached, only the unique_ptr deletes
            // it.
            client->setParent(nullptr);
            // Disables Nagle's delay, so small chunks leave one by one instead of being merged.
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            ++connections_;
            // Drops a partial line left by the previous connection.
            pending.clear();
            std::lock_guard<std::mutex> lock(mutex_);
            client_descriptor_ = client->socketDescriptor();
            continue;
        }
        if (client->bytesAvailable() == 0 && !client->waitForReadyRead(20)) {
            // A peer that has gone is dropped, so the next connection can be accepted.
            if (client->state() != QAbstractSocket::ConnectedState) drop_client();
            continue;
        }
        const QByteArray bytes = client->readAll();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(bytes);
        }
        pending.append(bytes);
        int end;
        // close_after may drop the client within this loop; the lines still pending then get no
        // answer.
        while (client && (end = pending.indexOf('\n')) >= 0) {
            const std::string line = pending.left(end).toStdString();
            pending.remove(0, end + 1);
            auto found = script_.find(line);
            // A line without a script is skipped: no reply, and replies_ does not grow.
            if (found == script_.end() || found->second.empty()) continue;
            const Reply reply = found->second.front();
            if (found->second.size() > 1) found->second.pop_front();
            wait_for_gate(reply.gate);
            // Stopping while a gate held the reply ends the loop at once.
            if (stop_) return;
            // When the client leaves first, the held reply is neither sent nor counted.
            if (reply.after_lines > 0 && !receive_lines(*client, pending, reply.after_lines))
                continue;
            // With 10 bytes and chunk_size 4, the writes carry 4, 4 and 2 bytes, with the delay
            // only between them; chunk_size 0 sends all 10 at once.
            const int chunk =
                reply.chunk_size > 0 ? reply.chunk_size : std::max(1, reply.bytes.size());
            for (int at = 0;
                 at < reply.bytes.size() && client->state() == QAbstractSocket::ConnectedState;
                 at += chunk) {
                client->write(reply.bytes.constData() + at,
                              std::min(chunk, reply.bytes.size() - at));
                // Everything goes to the system before the reply counts as sent.
                while (client->bytesToWrite() > 0 && !stop_ &&
                       client->state() == QAbstractSocket::ConnectedState)
                    client->waitForBytesWritten(100);
                // The pacing of an instrument that sends in pieces.
                if (reply.chunk_delay_ms > 0 && at + chunk < reply.bytes.size())
                    QThread::msleep(static_cast<unsigned long>(reply.chunk_delay_ms));
            }
            if (reply.close_after) {
                // The bytes reach the client before the end of the connection does.
                wait_until_delivered(std::chrono::seconds(5));
                drop_client();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Counted even when the connection ended part-way through the bytes.
                ++replies_;
            }
            changed_.notify_all();
        }
    }
}
