#pragma once

#include <QByteArray>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "instrument/transport.h"

// Passes everything to another transport, except the messages it has an answer of its own
// for: those never reach the inner instrument and get that answer, given without its line
// feed (no value: no answer at all, so the query times out). With `refuse` set, opening fails as a
// refused connection. Makes a simulated instrument that is not of the maker, lacks an option or
// does not answer. With `closes_at`, the link is lost when a message with that header (the
// message up to its first blank) is sent: the instrument went away at that very message; with
// `closes_at_count`, only at the `closes_at_count`-th such message.
//
// A stalled message gets no answer either, but its read waits as a silent instrument makes it
// wait: until its time-out, or until the wait is broken off (ExchangeThreads::break_off_waits).
class OverridingTransport : public Transport {
  public:
    using Overrides = std::map<std::string, std::optional<QByteArray>>;
    // How many more times each message is stalled; shared by the links of one address.
    struct Stalls {
        std::mutex mutex;
        std::map<std::string, int> remaining;
        bool take(const std::string& message);
    };

    OverridingTransport(std::unique_ptr<Transport> inner, Overrides overrides, bool refuse,
                        std::string closes_at = {}, int closes_at_count = 1);
    // The overrides as their owner changes them: an answer added later holds from then on.
    OverridingTransport(std::unique_ptr<Transport> inner,
                        std::shared_ptr<const Overrides> overrides, bool refuse,
                        std::string closes_at = {}, int closes_at_count = 1,
                        std::shared_ptr<Stalls> stalls = {});

    void open(int timeout_ms) override;
    void write(const QByteArray& bytes, int timeout_ms) override;
    QByteArray read_line(int timeout_ms) override;
    QByteArray read_exactly(std::size_t count, int timeout_ms) override;
    QByteArray discard_pending() override;
    std::size_t discard_until_quiet(int quiet_ms, int limit_ms) override;
    bool connected() override { return !lost_ && inner_->connected(); }
    void close() override { inner_->close(); }
    std::string peer_name() const override { return inner_->peer_name(); }

  private:
    std::unique_ptr<Transport> inner_;
    std::shared_ptr<const Overrides> overrides_;
    bool refuse_;
    std::string closes_at_;
    int closes_at_count_;
    std::shared_ptr<Stalls> stalls_;
    bool lost_ = false;
    QByteArray message_;
    std::deque<QByteArray> answers_;
};
