#pragma once

#include <QByteArray>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// What the scripted server does when a line arrives.
struct Reply {
    QByteArray bytes;          // sent as they are (give the line end yourself)
    int chunk_size = 0;        // > 0: send in pieces of this many bytes ...
    int chunk_delay_ms = 0;    // ... with this pause between them
    bool close_after = false;  // close the connection after the bytes
    std::string gate = {};     // not empty: held back until the test calls release(gate)
    // > 0: held back until this many more lines have arrived after the one answered (the
    // server goes on receiving meanwhile); they are answered after it, in order.
    int after_lines = 0;
};

// A loopback TCP instrument on its own thread (the link blocks the test's thread). It serves
// one connection at a time, cuts what it receives into lines and answers the lines it has a
// script for; other lines get no answer. Scripts are set before start().
//
// Nothing here is timed by the test's own clock: a late answer waits for release(), a closing
// peer for close_client(), and wait_for_replies() returns once the client's system has the
// bytes, not merely once they were sent.
class ScriptedServer {
  public:
    ScriptedServer() = default;
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Several replies for one line are used in turn; the last one then repeats.
    void on(const std::string& line, Reply reply);
    void on(const std::string& line, const QByteArray& bytes) { on(line, Reply{bytes}); }

    // Listens on 127.0.0.1 (a port of the system's choice, held until the server ends) and
    // starts serving.
    void start();
    int port() const { return port_; }

    // Lets the replies held back at `gate` go (now or whenever they come up).
    void release(const std::string& gate);
    // Closes the connection being served; false when it is not done within `timeout_ms`.
    bool close_client(int timeout_ms = 5000);

    // Every byte received so far, and the lines among them.
    QByteArray received() const;
    std::vector<std::string> received_lines() const;
    // Waits (up to `timeout_ms`) until `count` replies have been sent in all and the client's
    // system has acknowledged every byte of them, so that the client can read them at once.
    bool wait_for_replies(int count, int timeout_ms = 5000);
    int connections() const { return connections_; }

  private:
    void run();
    void wait_for_gate(const std::string& gate);
    // Receives from `client` into `pending` until it holds `count` whole lines; false when the
    // server stops or the client goes first.
    bool receive_lines(QTcpSocket& client, QByteArray& pending, int count);
    // Waits until delivered_locked() holds; false at the end of `timeout`.
    bool wait_until_delivered(std::chrono::milliseconds timeout);
    // True when every byte written to the client has been acknowledged by its system (or no
    // client is connected). Call with mutex_ held.
    bool delivered_locked() const;

    std::map<std::string, std::deque<Reply>> script_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QByteArray received_;
    int replies_ = 0;
    bool listening_ = false;
    std::set<std::string> released_;
    bool close_requested_ = false;
    qintptr client_descriptor_ = -1;  // the connection being served, for delivery checks
};
