#include "cli/signals.h"

#include <pthread.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "bench_action.h"
#include "errors.h"
#include "instrument/exchange_threads.h"
#include "model.h"

namespace cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set from the signal handlers, which may run on any thread: lock-free atomics.
static_assert(std::atomic<int>::is_always_lock_free);
// The signal that asked the program to stop, 0 while none has.
std::atomic<int> g_stop_signal{0};
// How many have come.
std::atomic<int> g_stop_count{0};

extern "C" void on_stop_signal(int signal_number) {
    g_stop_signal = signal_number;
    ++g_stop_count;
}

// A PointsEndWhole lives (on the thread that waits for the exchanges).
bool g_points_end_whole = false;

// How long a wait for an exchange goes before it looks for a stop signal.
constexpr std::chrono::milliseconds kWaitSlice{20};

// The stop signals blocked on the calling thread while one lives: a thread started meanwhile
// keeps them blocked for its life.
class StopSignalsBlocked {
  public:
    StopSignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal_number : kStopSignals) sigaddset(&blocked, signal_number);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

  private:
    sigset_t previous_;
};

}  // namespace

std::string stop_text(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "interrupted (Ctrl-C)";
        case SIGHUP:
            return "stopped: the terminal hung up";
        default:
            return "stopped by a termination signal";
    }
}

StopSignals::StopSignals() {
    static_assert(std::size(kStopSignals) == kCount);
    g_stop_signal = 0;
    g_stop_count = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kStopSignals[i], &action, &previous_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kStopSignals[i], &previous_[i], nullptr);
    sigaction(SIGPIPE, &previous_pipe_, nullptr);
}

int StopSignals::received() {
    return g_stop_signal;
}

void StopSignals::check() {
    if (const int signal_number = g_stop_signal)
        throw ActionInterrupted(stop_text(signal_number), signal_number);
}

int StopSignals::count() {
    return g_stop_count;
}

int status_of_signal(int signal_number) {
    return 128 + signal_number;
}

int signal_of(const ActionInterrupted& stop) {
    return stop.signal_number() != 0 ? stop.signal_number() : StopSignals::received();
}

std::optional<int> signal_of(const ActionBrokenOff& broken) {
    if (broken.signal_number()) return broken.signal_number();
    if (broken.category() == failure_category(ActionInterrupted("", 0)) &&
        StopSignals::received() != 0)
        return StopSignals::received();
    return std::nullopt;
}

PointsEndWhole::PointsEndWhole() : was_(std::exchange(g_points_end_whole, true)) {}

PointsEndWhole::~PointsEndWhole() {
    g_points_end_whole = was_;
}

void use_exchange_threads(Model& model) {
    // Woken by the exchange threads as each exchange ends.
    struct Wakeup {
        std::mutex mutex;
        std::condition_variable ended;
        int signals_seen = 0;  // this thread's alone
    };
    auto wakeup = std::make_shared<Wakeup>();
    ExchangeWaiter waiter;
    waiter.wake = [wakeup] {
        std::lock_guard<std::mutex> lock(wakeup->mutex);
        wakeup->ended.notify_all();
    };
    waiter.wait = [wakeup, &model](const std::function<bool()>& done) {
        ExchangeThreads* threads = model.exchange_threads();
        bool broken_off = false;
        for (;;) {
            // Each stop signal breaks off the waits in progress once, unless the point under
            // way is to end whole. Outside the lock: the exchange threads wake this one holding
            // theirs.
            if (const int count = StopSignals::count();
                count != wakeup->signals_seen && !g_points_end_whole) {
                wakeup->signals_seen = count;
                threads->break_off_waits(stop_text(StopSignals::received()));
                broken_off = true;
            }
            std::unique_lock<std::mutex> lock(wakeup->mutex);
            if (wakeup->ended.wait_for(lock, kWaitSlice, done)) break;
        }
        // What comes after (the safe state, the status) waits as usual: the interruption
        // check ends the action at its next message.
        if (broken_off) threads->resume_waits();
    };
    const StopSignalsBlocked blocked;
    model.use_exchange_threads(std::move(waiter));
}

// Waits a dwell in short slices, so that Ctrl-C ends it at once.
void wait_dwell(std::chrono::milliseconds dwell) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + dwell;
    while (StopSignals::received() == 0) {
        const auto now = Clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
    }
}

}  // namespace cli
