#include "support/scripted_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <stdexcept>

#include "support/qt_app.h"

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    if (thread_) thread_->wait();
}

void ScriptedServer::on(const std::string& line, Reply reply) {
    script_[line].push_back(std::move(reply));
}

void ScriptedServer::start() {
    ensure_core_application();
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return listening_; }))
        throw std::runtime_error("scripted server did not start");
    if (port_ == 0) throw std::runtime_error("scripted server cannot listen");
}

QByteArray ScriptedServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedServer::received_lines() const {
    std::vector<std::string> lines;
    for (const QByteArray& line : received().split('\n')) lines.push_back(line.toStdString());
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool ScriptedServer::wait_for_replies(int count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return replies_ >= count; });
}

void ScriptedServer::run() {
    QTcpServer server;
    const bool ok = server.listen(QHostAddress::LocalHost, 0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = ok ? server.serverPort() : 0;
        listening_ = true;
    }
    changed_.notify_all();
    if (!ok) return;

    std::unique_ptr<QTcpSocket> client;
    QByteArray pending;
    while (!stop_) {
        if (!client) {
            if (!server.waitForNewConnection(20)) continue;
            client.reset(server.nextPendingConnection());
            client->setParent(nullptr);
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            ++connections_;
            pending.clear();
            if (close_on_accept_) {
                client->close();
                client.reset();
            }
            continue;
        }
        if (client->bytesAvailable() == 0 && !client->waitForReadyRead(20)) {
            if (client->state() != QAbstractSocket::ConnectedState) client.reset();
            continue;
        }
        const QByteArray bytes = client->readAll();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(bytes);
        }
        pending.append(bytes);
        int end;
        while (client && (end = pending.indexOf('\n')) >= 0) {
            const std::string line = pending.left(end).toStdString();
            pending.remove(0, end + 1);
            auto found = script_.find(line);
            if (found == script_.end() || found->second.empty()) continue;
            const Reply reply = found->second.front();
            if (found->second.size() > 1) found->second.pop_front();
            if (reply.delay_ms > 0) QThread::msleep(static_cast<unsigned long>(reply.delay_ms));
            const int chunk =
                reply.chunk_size > 0 ? reply.chunk_size : std::max(1, reply.bytes.size());
            for (int at = 0;
                 at < reply.bytes.size() && client->state() == QAbstractSocket::ConnectedState;
                 at += chunk) {
                client->write(reply.bytes.constData() + at,
                              std::min(chunk, reply.bytes.size() - at));
                while (client->bytesToWrite() > 0 && client->waitForBytesWritten(1000)) {
                }
                if (reply.chunk_delay_ms > 0 && at + chunk < reply.bytes.size())
                    QThread::msleep(static_cast<unsigned long>(reply.chunk_delay_ms));
            }
            if (reply.close_after) {
                client->disconnectFromHost();
                if (client->state() != QAbstractSocket::UnconnectedState)
                    client->waitForDisconnected(1000);
                client.reset();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++replies_;
            }
            changed_.notify_all();
        }
    }
}
