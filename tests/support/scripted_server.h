#pragma once

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the scripted server does when a line arrives.
struct Reply {
    QByteArray bytes;          // sent as they are (give the line end yourself)
    int delay_ms = 0;          // wait this long before answering (a late answer)
    int chunk_size = 0;        // > 0: send in pieces of this many bytes ...
    int chunk_delay_ms = 0;    // ... with this pause between them
    bool close_after = false;  // close the connection after the bytes
};

// A loopback TCP instrument on its own thread (the link blocks the test's thread). It serves
// one connection at a time, cuts what it receives into lines and answers the lines it has a
// script for; other lines get no answer. Scripts are set before start().
class ScriptedServer {
  public:
    ScriptedServer() = default;
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Several replies for one line are used in turn; the last one then repeats.
    void on(const std::string& line, Reply reply);
    void on(const std::string& line, const QByteArray& bytes) { on(line, Reply{bytes}); }
    // Closes the connection as soon as it is accepted.
    void close_on_accept() { close_on_accept_ = true; }

    // Listens on 127.0.0.1 (a free port) and starts serving.
    void start();
    int port() const { return port_; }

    // Every byte received so far, and the lines among them.
    QByteArray received() const;
    std::vector<std::string> received_lines() const;
    // Waits (up to `timeout_ms`) until `count` replies have been sent in all.
    bool wait_for_replies(int count, int timeout_ms = 5000);
    int connections() const { return connections_; }

  private:
    void run();

    std::map<std::string, std::deque<Reply>> script_;
    bool close_on_accept_ = false;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QByteArray received_;
    int replies_ = 0;
    bool listening_ = false;
};
