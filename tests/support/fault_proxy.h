#pragma once

#include <QThread>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

class QEventLoop;

// What a FaultProxy does to the message a fault is armed for.
enum class Fault {
    NONE,
    // The message reaches the instrument; then the proxy closes the client's connection (and
    // its own to the instrument), so no answer to it reaches the client.
    CLOSE_AFTER,
    // From the message on, the connection is dead in both directions but stays open: the
    // instrument hung. Later connections are served normally.
    SILENT,
    // A query is answered by the proxy itself with garbage_line() and never reaches the
    // instrument; any other message reaches it and is followed by garbage_line() unasked.
    GARBAGE,
    // The message reaches the instrument; from then on everything the instrument sends on the
    // connection is delivered `late_ms` after it came, in order.
    LATE,
};

// A message's header (the text before the first blank) ends in '?': the sender waits for an
// answer to it.
bool is_query(const std::string& text);

// One message a client sent through a proxy: its number in the plan, the proxy's name and the
// message's bytes without the line feed.
struct ProxiedMessage {
    std::size_t index = 0;
    std::string proxy;
    std::string text;

    bool operator==(const ProxiedMessage& other) const {
        return index == other.index && proxy == other.proxy && text == other.text;
    }
};
std::ostream& operator<<(std::ostream& out, const ProxiedMessage& message);

// The numbering and the fault shared by the proxies of one bench. Messages are numbered from 1
// in the order they arrive at any of the proxies; the program waits for each answer, so a run
// numbers its exchanges the same way every time and a clean run lists them. At most one fault
// is armed. Every member may be called from any thread.
class FaultPlan {
  public:
    // Arms `kind` for message `index` (from 1), replacing the fault armed before (fired() is
    // false again).
    void arm(std::size_t index, Fault kind, int late_ms = 0);
    // Called on the proxy's thread with each message's number when it has arrived and been
    // noted, before the proxy does anything with it (e.g. to interrupt a process at message k).
    void set_on_message(std::function<void(std::size_t index)> on_message);

    std::vector<ProxiedMessage> messages() const;
    std::size_t count() const;
    // Waits until `count` messages have arrived; false at the end of `timeout_ms`.
    bool wait_for_count(std::size_t count, int timeout_ms) const;
    // True once the armed fault's message has come (the fault is injected as it is handled).
    bool fired() const;
    // Back to a new plan: no messages, numbering from 1, no fault, no callback. A connection
    // already faulted (silent, late) stays so.
    void reset();

  private:
    friend class FaultProxy;
    struct Action {
        std::size_t index;
        Fault fault;
        int late_ms;
    };
    // Numbers and notes a message that came through `proxy`, calls the callback and says what
    // to do with it.
    Action arrive(const std::string& proxy, const std::string& text);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ProxiedMessage> messages_;
    std::size_t armed_index_ = 0;
    Fault armed_ = Fault::NONE;
    int late_ms_ = 0;
    bool fired_ = false;
    std::function<void(std::size_t)> on_message_;
};

// A loopback TCP proxy in front of an instrument (normally one port of xmu-bench-sim), on its
// own thread as the program's link blocks the test's thread. Each client connection gets a
// connection of its own to 127.0.0.1:upstream_port and bytes are passed both ways; what the
// client sends is cut into messages at line feeds (a line feed inside a definite-length block
// does not end one), and each whole message is numbered in the plan, passed on or not, and
// faulted when its number comes up. Connections are served as they come, also while an earlier
// one is still open (a program may reconnect, or open a second link while one hangs).
class FaultProxy {
  public:
    FaultProxy(int upstream_port, std::string name, std::shared_ptr<FaultPlan> plan);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // Listens on 127.0.0.1 (a port of the system's choice, held until the proxy ends) and
    // starts serving.
    void start();
    int port() const { return port_; }
    const std::string& name() const { return name_; }

    // Waits until every connection has ended on both sides: the client's closed, and the
    // instrument's closed by the instrument after it had read all that was passed on, so an
    // instrument asked afterwards has acted on every message. False at the end of `timeout_ms`.
    bool wait_until_idle(int timeout_ms);

    // The line a GARBAGE fault sends: no number, no block.
    static const char* garbage_line() { return "\x01\xfe garbage\n"; }

  private:
    class Connection;
    void run();
    FaultPlan::Action arrive(const std::string& text) { return plan_->arrive(name_, text); }

    const int upstream_port_;
    const std::string name_;
    const std::shared_ptr<FaultPlan> plan_;
    std::unique_ptr<QThread> thread_;
    int port_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool listening_ = false;
    QEventLoop* loop_ = nullptr;  // the thread's loop while it runs
    int open_connections_ = 0;    // connections not yet closed on both sides
};
