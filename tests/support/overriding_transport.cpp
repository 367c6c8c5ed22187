/*
 * Wraps a transport so a test can answer, hold back, refuse or drop messages. write() gathers
 * bytes until a line is complete, then either passes the line on or queues what read_line() must
 * give: an override's answer, a null array for a query never answered, or the stall marker.
 * read_line() serves that queue before the inner transport, and both discard calls empty it.
 */
#include "support/overriding_transport.h"

#include <QElapsedTimer>
#include <QList>
#include <chrono>
#include <thread>

#include "errors.h"
#include "instrument/exchange_threads.h"

namespace {

// In the queue of answers: the message was stalled.
const QByteArray kStalled("\0stalled", 8);

}  // namespace

// Uses up one stall for the message; an unknown message, or one whose count is zero, is not
// stalled.
bool OverridingTransport::Stalls::take(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = remaining.find(message);
    if (found == remaining.end() || found->second == 0) return false;
    --found->second;
    return true;
}

OverridingTransport::OverridingTransport(std::unique_ptr<Transport> inner, Overrides overrides,
                                         bool refuse, std::string closes_at, int closes_at_count)
    : OverridingTransport(std::move(inner), std::make_shared<const Overrides>(std::move(overrides)),
                          refuse, std::move(closes_at), closes_at_count) {}

OverridingTransport::OverridingTransport(std::unique_ptr<Transport> inner,
                                         std::shared_ptr<const Overrides> overrides, bool refuse,
                                         std::string closes_at, int closes_at_count,
                                         std::shared_ptr<Stalls> stalls)
    : inner_(std::move(inner)),
      overrides_(std::move(overrides)),
      refuse_(refuse),
      closes_at_(std::move(closes_at)),
      closes_at_count_(closes_at_count),
      stalls_(std::move(stalls)) {}

void OverridingTransport::open(int timeout_ms) {
    if (refuse_) throw InstrumentError(peer_name() + ": connection refused");
    inner_->open(timeout_ms);
}

void OverridingTransport::write(const QByteArray& bytes, int timeout_ms) {
    if (lost_) throw InstrumentConnectionLost(peer_name() + ": closed the link");
    // The header is the first line of the buffer plus these bytes, up to its first blank:
    // "SOUR1:FREQ:CW 1e9\n" gives "SOUR1:FREQ:CW". At zero, the message never reaches the
    // instrument and every later write fails.
    if (!closes_at_.empty()) {
        const QByteArray header = (message_ + bytes).split('\n').front().split(' ').front();
        if (header.toStdString() == closes_at_ && --closes_at_count_ == 0) {
            lost_ = true;
            inner_->close();
            throw InstrumentConnectionLost(peer_name() + ": closed the link");
        }
    }
    message_ += bytes;
    // Bytes without a line feed are held until one comes; a buffer with a line feed inside it, as
    // a block brings, is handled at once.
    if (!message_.endsWith('\n')) {
        // Part of a longer message (a block): the overrides never concern those.
        if (!message_.contains('\n')) return;
    }
    const QByteArray message = message_;
    message_.clear();
    const std::string text = message.left(message.size() - 1).toStdString();
    if (stalls_ && stalls_->take(text)) {
        // The marker is never null, so read_line() can tell it from the entry of a query that is
        // never answered.
        answers_.push_back(kStalled);
        return;
    }
    const auto found = overrides_->find(text);
    if (found == overrides_->end()) {
        inner_->write(message, timeout_ms);
        return;
    }
    if (found->second)
        answers_.push_back(*found->second);
    else
        answers_.push_back(QByteArray());  // a query that is never answered
}

QByteArray OverridingTransport::read_line(int timeout_ms) {
    if (answers_.empty()) return inner_->read_line(timeout_ms);
    const QByteArray answer = answers_.front();
    answers_.pop_front();
    if (answer.isNull()) throw InstrumentTimeout("timed out");
    if (answer == kStalled) {
        QElapsedTimer waited;
        waited.start();
        // Polls every 2 ms so a break-off ends the wait early; either way the read times out.
        while (waited.elapsed() < timeout_ms && !ExchangeThreads::broken_off())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw InstrumentTimeout("timed out");
    }
    return answer;
}

QByteArray OverridingTransport::read_exactly(std::size_t count, int timeout_ms) {
    return inner_->read_exactly(count, timeout_ms);
}

// Queued override answers are dropped too, so none is read as the answer to a later query.
QByteArray OverridingTransport::discard_pending() {
    answers_.clear();
    return inner_->discard_pending();
}

std::size_t OverridingTransport::discard_until_quiet(int quiet_ms, int limit_ms) {
    answers_.clear();
    return inner_->discard_until_quiet(quiet_ms, limit_ms);
}
