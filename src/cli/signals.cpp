#include "cli/signals.h"

#include <algorithm>
#include <thread>

#include "errors.h"

namespace cli {

namespace {

// The signal that asked the program to stop, 0 while none has. Set from the signal handlers.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int signal_number) {
    g_stop_signal = signal_number;
}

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
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    sigaction(SIGPIPE, &previous_pipe_, nullptr);
}

int StopSignals::received() {
    return g_stop_signal;
}

void StopSignals::check() {
    if (const int signal_number = g_stop_signal)
        throw ActionInterrupted(stop_text(signal_number), signal_number);
}

int status_of_signal(int signal_number) {
    return 128 + signal_number;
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
