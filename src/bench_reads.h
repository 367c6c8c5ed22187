#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bench_links.h"

// The bench's state as last read, and what was written to it since: within one update cycle
// each value is asked of its instrument once and reused by every later read of it (see
// Model::UpdateCycle); the three instruments are asked at once where the order does not matter;
// each value written is kept until its read-back compares it. Every message that changes an
// instrument is counted (writes_sent()), the one count that tells whether an action has begun
// to change the bench.
class BenchReads {
  public:
    using Value = std::variant<bool, double, std::string>;
    using Key = std::pair<BenchInstrument, std::string>;

    explicit BenchReads(BenchLinks& links) : links_(links) {}

    // The update cycles open now; the memory is dropped when the outermost one ends.
    void open_cycle() { ++open_cycles_; }
    void close_cycle();

    // `read()` (a driver call on the instrument's link) once per update cycle for this
    // instrument and key; straight through outside one. A value that `may_time_out` (an
    // instrument may never answer it) neither ends the instrument's reads in the cycle when it
    // fails nor is read ahead.
    template <class T, class Read>
    T read_once(BenchInstrument instrument, const char* key, Read read, bool may_time_out = false);

    // While learning, a read only notes how it is read (OnlyLearning, nothing is asked).
    struct OnlyLearning {};
    // Runs `reads` to learn what a cycle reads ahead before one has shown it.
    void learn(const std::vector<std::function<void()>>& reads);

    // Within an update cycle: asks at once, each instrument on its own thread, the values the
    // last cycle read (read_bench_at_once()) or `keys`, so that the reads that follow find them.
    void read_bench_at_once() { read_at_once(learned_); }
    void read_at_once(const std::vector<Key>& keys);

    // Drops what this cycle remembered of the instrument (a write, a new or closed link), and
    // what was written to it and not yet compared.
    void forget(BenchInstrument instrument);
    void forget_sent(BenchInstrument instrument);

    // --- writes
    std::size_t writes_sent() const { return writes_sent_; }
    void set_interruption_check(std::function<void()> check) {
        interruption_check_ = std::move(check);
    }
    const std::function<void()>& interruption_check() const { return interruption_check_; }
    // Before any message that changes the instrument's state: the interruption check, the
    // cycle's memory of the instrument dropped, the message counted.
    void begin_write(BenchInstrument instrument);
    // A message the safe state sends: counted, never checked for an interruption.
    void count_safe_write(BenchInstrument instrument);
    // One message that changes the instrument: begin_write(), the value kept to compare with
    // its read-back (`read_again` asks it again), then `send` on the instrument's link.
    template <class Write>
    void write(BenchInstrument instrument, const char* key, Value sent, Write send,
               std::function<void()> read_again);
    // See Model::confirm_writes() and Model::read_back_mismatches().
    std::vector<std::string> confirm_writes(bool with_update_reads);
    std::vector<std::string> read_back_mismatches();

  private:
    void remember_if_ends_cycle(BenchInstrument instrument, std::exception_ptr failure);

    BenchLinks& links_;
    int open_cycles_ = 0;
    std::map<Key, Value> remembered_;
    // The instruments whose read failed in this update cycle, and how.
    std::map<BenchInstrument, std::exception_ptr> failed_;
    // How each value read in a cycle is asked; what this cycle asked, and the last one.
    std::map<Key, std::function<Value()>> readers_;
    std::vector<Key> asked_;
    std::vector<Key> learned_;
    bool learning_ = false;
    // A value written and not yet compared with its read-back, and how to ask it again.
    struct Sent {
        Value value;
        std::function<void()> read_again;
    };
    std::map<Key, Sent> sent_;
    std::size_t writes_sent_ = 0;
    std::function<void()> interruption_check_;
};

template <class T, class Read>
T BenchReads::read_once(BenchInstrument instrument, const char* key, Read read, bool may_time_out) {
    if (open_cycles_ == 0 && !learning_) return links_.on(instrument, read);
    Key slot(instrument, key);
    if (!may_time_out) {
        readers_.try_emplace(slot, [read]() -> Value { return read(); });
        if (std::find(asked_.begin(), asked_.end(), slot) == asked_.end()) asked_.push_back(slot);
    }
    if (learning_) throw OnlyLearning{};
    if (const auto found = remembered_.find(slot); found != remembered_.end())
        return std::get<T>(found->second);
    // An instrument that failed in this cycle (silent, gone, broken off) is not asked again
    // in it: each panel that shows it would wait its own time-out.
    if (const auto failed = failed_.find(instrument); failed != failed_.end())
        std::rethrow_exception(failed->second);
    try {
        T value = links_.on(instrument, read);
        remembered_.emplace(std::move(slot), value);
        return value;
    } catch (...) {
        remember_if_ends_cycle(instrument, std::current_exception());
        throw;
    }
}

template <class Write>
void BenchReads::write(BenchInstrument instrument, const char* key, Value sent, Write send,
                       std::function<void()> read_again) {
    begin_write(instrument);
    sent_[Key(instrument, key)] = Sent{std::move(sent), std::move(read_again)};
    links_.on(instrument, send);
}
