#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>

namespace cli {

// "interrupted (Ctrl-C)", ...
std::string stop_text(int signal_number);

// Ctrl-C, a termination signal and a hang-up stop a command between two messages instead of
// killing it, so that it can leave the bench safe; the defaults come back when the command
// ends. They interrupt a wait for input (no restart), so that a session waiting for its next
// line stops too. A reader that has gone (a closed pipe) makes writes fail rather than end the
// program with RF on.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked the program to stop, 0 while none has.
    static int received();
    // Throws ActionInterrupted once a stop signal has been received.
    static void check();

  private:
    static constexpr std::size_t kCount = 3;
    static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[kCount] {};
    struct sigaction previous_pipe_ {};
};

// The exit status of a command that a signal stopped.
int status_of_signal(int signal_number);

// Waits a dwell in short slices, so that Ctrl-C ends it at once.
void wait_dwell(std::chrono::milliseconds dwell);

}  // namespace cli
