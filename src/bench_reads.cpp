#include "bench_reads.h"

#include <QString>
#include <array>
#include <cmath>

#include "number_text.h"

namespace {

// An instrument that is gone, answers nothing at all, or whose wait the operator broke off is
// not asked again in this cycle. One query that got no answer or an answer that does not parse
// says nothing of the next: that one is asked.
bool ends_cycle(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const InstrumentConnectionLost&) {
    } catch (const InstrumentSilent&) {
    } catch (const ActionInterrupted&) {
    } catch (...) {
        return false;
    }
    return true;
}

// Instruments set a value to their own resolution: a read-back this close is the value sent.
bool same_value(const std::string& key, double sent, double read) {
    const double tolerance = key == "frequency" ? std::max(1e-3, std::abs(sent) * 1e-12) : 0.005;
    return std::abs(sent - read) <= tolerance;
}

std::string value_text(const std::string& key, double value) {
    if (key == "frequency") return number_text(value / 1e9) + " GHz";
    return number_text(value) + " dBm";
}

std::string value_text(const std::string& key, bool value) {
    const std::string what = key == "on" ? "RF" : key == "modulation" ? "IQ modulation" : "IQ swap";
    return what + (value ? " on" : " off");
}

}  // namespace

void BenchReads::close_cycle() {
    if (--open_cycles_ > 0) return;
    remembered_.clear();
    failed_.clear();
    if (!asked_.empty()) learned_ = std::move(asked_);
    asked_.clear();
}

void BenchReads::learn(const std::vector<std::function<void()>>& reads) {
    learning_ = true;
    for (const auto& read : reads) {
        try {
            read();
        } catch (const OnlyLearning&) {
        }
    }
    learning_ = false;
    learned_ = std::move(asked_);
    asked_.clear();
}

void BenchReads::read_at_once(const std::vector<Key>& keys) {
    ExchangeThreads* threads = links_.exchange_threads();
    if (!threads || open_cycles_ == 0) return;
    // Per instrument, in the order they were asked before; what this cycle knows is skipped.
    std::array<std::vector<std::pair<std::string, std::function<Value()>>>, 3> asks;
    const bool linked[] = {links_.if_instr() != nullptr, links_.lo_instr() != nullptr,
                           links_.xmu_instr() != nullptr};
    for (const auto& key : keys) {
        const auto i = static_cast<std::size_t>(key.first);
        if (i >= asks.size() || !linked[i]) continue;  // nothing to ask
        // One that did not answer in this action is not asked again in it.
        if (const std::exception_ptr silence = links_.silence(key.first)) {
            failed_.emplace(key.first, silence);
            continue;
        }
        if (remembered_.count(key) || failed_.count(key.first)) continue;
        const auto reader = readers_.find(key);
        if (reader == readers_.end()) continue;
        auto& ask = asks[i];
        if (std::none_of(ask.begin(), ask.end(),
                         [&](const auto& a) { return a.first == key.second; }))
            ask.emplace_back(key.second, reader->second);
    }
    struct Answers {
        std::vector<std::pair<std::string, Value>> values;
        std::exception_ptr failure;
    };
    std::array<Answers, 3> answers;
    std::vector<std::function<void()>> jobs(3);
    for (std::size_t i = 0; i < 3; ++i) {
        if (asks[i].empty()) continue;
        // Each runs on its instrument's thread and touches that link only; a failure ends
        // that instrument's asks (the cycle does not ask it again).
        jobs[i] = [&asks, &answers, i] {
            for (const auto& [key, read] : asks[i]) {
                try {
                    answers[i].values.emplace_back(key, read());
                } catch (const InstrumentTimeout&) {
                    // No more is asked ahead of an instrument that did not answer: the reads
                    // that need it decide whether to wait on it again.
                    answers[i].failure = std::current_exception();
                    return;
                } catch (...) {
                    // Any other failure is left to the read that needs it, which asks again
                    // and fails as it would.
                    if (!ends_cycle(std::current_exception())) continue;
                    answers[i].failure = std::current_exception();
                    return;
                }
            }
        };
    }
    threads->run_together(jobs);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto instrument = static_cast<BenchInstrument>(i);
        for (auto& [key, value] : answers[i].values)
            remembered_.emplace(Key(instrument, key), std::move(value));
        if (!answers[i].failure) continue;
        try {
            // Named as any failure of an exchange with this instrument.
            links_.on(
                instrument, [&] { std::rethrow_exception(answers[i].failure); }, true);
        } catch (...) {
            remember_if_ends_cycle(instrument, std::current_exception());
        }
    }
}

void BenchReads::remember_if_ends_cycle(BenchInstrument instrument, std::exception_ptr failure) {
    if (ends_cycle(failure)) failed_.emplace(instrument, failure);
}

void BenchReads::forget(BenchInstrument instrument) {
    failed_.erase(instrument);
    for (auto it = remembered_.begin(); it != remembered_.end();)
        it = it->first.first == instrument ? remembered_.erase(it) : std::next(it);
}

void BenchReads::forget_sent(BenchInstrument instrument) {
    for (auto it = sent_.begin(); it != sent_.end();)
        it = it->first.first == instrument ? sent_.erase(it) : std::next(it);
}

void BenchReads::begin_write(BenchInstrument instrument) {
    if (interruption_check_) interruption_check_();
    forget(instrument);
    ++writes_sent_;
}

void BenchReads::count_safe_write(BenchInstrument instrument) {
    forget(instrument);
    forget_sent(instrument);
    ++writes_sent_;
}

std::vector<std::string> BenchReads::confirm_writes(bool with_update_reads) {
    open_cycle();
    struct Close {
        BenchReads& reads;
        ~Close() { reads.close_cycle(); }
    } close{*this};
    // Copied: a read that fails on a closed link drops the instrument's slots.
    const auto sent = sent_;
    // The instruments read back at the same time, each in its own order.
    // What the update that follows reads comes along: the busiest instrument sets the pace.
    std::vector<Key> keys;
    for (const auto& [slot, value] : sent) keys.push_back(slot);
    if (with_update_reads) keys.insert(keys.end(), learned_.begin(), learned_.end());
    read_at_once(keys);
    for (const auto& [slot, value] : sent) value.read_again();
    return read_back_mismatches();
}

std::vector<std::string> BenchReads::read_back_mismatches() {
    std::vector<std::string> mismatches;
    for (const auto& [slot, written] : sent_) {
        const Value& sent = written.value;
        const auto read = remembered_.find(slot);
        if (read == remembered_.end() || read->second.index() != sent.index()) continue;
        const std::string& key = slot.second;
        const std::string who = bench_instrument_name(slot.first);
        std::string sent_text, read_text;
        if (const auto* value = std::get_if<double>(&sent)) {
            const double got = std::get<double>(read->second);
            if (same_value(key, *value, got)) continue;
            sent_text = value_text(key, *value);
            read_text = value_text(key, got);
        } else if (const auto* on = std::get_if<bool>(&sent)) {
            if (*on == std::get<bool>(read->second)) continue;
            sent_text = value_text(key, *on);
            read_text = value_text(key, !*on);
        } else {
            const auto& text = std::get<std::string>(sent);
            const auto& got = std::get<std::string>(read->second);
            if (QString::fromStdString(text).compare(QString::fromStdString(got),
                                                     Qt::CaseInsensitive) == 0)
                continue;
            sent_text = key + " " + text;
            read_text = got;
        }
        mismatches.push_back(who + " did not take " + sent_text + ": it reads " + read_text);
    }
    sent_.clear();
    return mismatches;
}
