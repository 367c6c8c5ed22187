#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <optional>
#include <string>

class ActionBrokenOff;
class ActionInterrupted;
class Model;

namespace cli {

// "interrupted (Ctrl-C)", ...
std::string stop_text(int signal_number);

// Ctrl-C, a termination signal and a hang-up stop a command between two messages, or in a wait
// for an answer, instead of killing it, so that it can leave the bench safe; the defaults come back
// when the command ends. They interrupt a wait for input (no restart), so that a session waiting
// for its next line stops too. A reader that has gone (a closed pipe) makes writes fail rather than
// end the program with RF on.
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
    // How many stop signals have been received.
    static int count();

  private:
    static constexpr std::size_t kCount = 3;  // SIGINT, SIGTERM, SIGHUP
    struct sigaction previous_[kCount] {};
    struct sigaction previous_pipe_ {};
};

// The exit status of a command that a signal stopped.
int status_of_signal(int signal_number);

// The stop signal behind an interruption: its own, or the one received when it is a wait that
// a stop signal broke off (which carries no signal of its own).
int signal_of(const ActionInterrupted& stop);
std::optional<int> signal_of(const ActionBrokenOff& broken);

// From now on the model's exchanges run on the instruments' own threads, so that what it asks
// at once (a connection, a read-back) goes to the instruments at the same time. The calling
// thread waits for them in short slices, and a stop signal breaks off the wait in progress at
// once (the safe state's own exchanges excepted, and while a PointsEndWhole lives). The exchange
// threads never take a stop signal: it comes to the calling thread, where it ends a session's wait
// for its next line.
void use_exchange_threads(Model& model);

// While one lives, a stop signal does not break off a wait for an answer: a command that
// measures point by point (a sweep, a correction fill) lets the point under way end whole, so
// that what it measured is kept, and stops between points.
class PointsEndWhole {
  public:
    PointsEndWhole();
    ~PointsEndWhole();
    PointsEndWhole(const PointsEndWhole&) = delete;
    PointsEndWhole& operator=(const PointsEndWhole&) = delete;

  private:
    bool was_;
};

// Waits a dwell in short slices, so that Ctrl-C ends it at once.
void wait_dwell(std::chrono::milliseconds dwell);

}  // namespace cli
