#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QThread;

// How the thread that hands an exchange over waits for it. The window's thread goes on with
// its events while it waits; a thread with nothing else to do blocks.
struct ExchangeWaiter {
    // Returns once `done()` gives true; called on the waiting thread.
    std::function<void(const std::function<bool()>& done)> wait;
    // Called from an exchange thread whenever `done()` may have turned true.
    std::function<void()> wake;
};

// What an exchange thread waits for now: "Waiting for XMU 10.0.0.3: MEAS:TEMP3? (3 s of 5)".
struct WaitingFor {
    std::string instrument;  // the thread's label, e.g. "XMU 10.0.0.3"
    std::string message;     // the message whose answer is awaited
    int waited_ms = 0;
    int timeout_ms = 0;
};
std::string waiting_text(const WaitingFor& waiting);

// One thread per instrument for its exchanges. A link is made, used and closed on its own
// thread only (a socket belongs to the thread it was made on), so one instrument's messages
// keep their order while different instruments are asked at the same time. Each run waits
// through the waiter, so the handing thread is never blocked unless it asks to be.
//
// Waits can be broken off from any thread (the operator's Cancel or RF Off): a read in
// progress on any of the threads gives up at once, as if its time-out had passed, and the
// link settles the late answer as after a time-out. Exchanges begun afterwards wait as usual.
class ExchangeThreads {
  public:
    // One thread for each name (the names are the threads' own, for a debugger).
    explicit ExchangeThreads(const std::vector<std::string>& names);
    // Finishes the exchange in progress on each thread, then ends the threads.
    ~ExchangeThreads();
    ExchangeThreads(const ExchangeThreads&) = delete;
    ExchangeThreads& operator=(const ExchangeThreads&) = delete;

    // Blocking by default.
    void set_waiter(ExchangeWaiter waiter);
    // How the busy line names the instrument of thread `index`, e.g. "XMU 10.0.0.3".
    void set_label(std::size_t index, const std::string& label);

    // Runs `job` on thread `index` and returns when it has run; its failure passes on. Called
    // on that thread itself, runs it there and then. An `unbroken` job's waits are never broken
    // off (the safe state's own exchanges).
    void run(std::size_t index, const std::function<void()>& job, bool unbroken = false);
    // Runs each job (jobs[i] on thread i; an empty one is skipped) at the same time, and
    // returns when all have run. Then the failure of the first one that failed passes on.
    void run_together(const std::vector<std::function<void()>>& jobs);

    // Breaks off every wait in progress, and every wait that begins until resume_waits(), so
    // that what is left of an action does not wait on a silent instrument; `reason` is what a
    // broken-off read fails with.
    void break_off_waits(const std::string& reason);
    void resume_waits();
    // The longest wait in progress on any thread; no value when none waits.
    std::optional<WaitingFor> longest_wait() const;
    // Whether an exchange is in progress on any thread.
    bool busy() const { return running_.load() > 0; }

    // For the link layer, on the thread that waits. While one lives, the thread waits for the
    // answer to `message` (shown in the busy line). Harmless outside an exchange thread.
    class Waiting {
      public:
        Waiting(const std::string& message, int timeout_ms);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

      private:
        bool noted_ = false;
    };
    // Why the calling thread's waits were broken off since its exchange began; no value when
    // they were not (or outside an exchange thread).
    static std::optional<std::string> broken_off();

  private:
    struct Lane;
    struct Pending;
    void post(std::size_t index, const std::function<void()>& job, Pending& pending,
              bool unbroken = false);
    void wait_for(Pending& pending);
    void refuse_nested_run() const;

    std::vector<std::unique_ptr<Lane>> lanes_;
    ExchangeWaiter waiter_;             // replaced and woken under mutex_
    QThread* waiter_thread_ = nullptr;  // the thread that waits through waiter_
    int awaiting_ = 0;                  // waits through waiter_ in progress (on its thread)
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::atomic<unsigned> generation_{0};
    std::atomic<int> running_{0};
    std::atomic<bool> held_{false};  // waits broken off until resume_waits()
    std::string break_off_reason_;   // under mutex_
};
