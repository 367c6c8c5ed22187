/*
 * Wraps transports so that every byte sent or received on a link is added, in order, to one
 * LinkRecord that all links and threads share. RecordingTransport forwards each call to its inner
 * transport. It records writes before forwarding them and reads after they return.
 * recording_factory applies this wrapper to every link an inner factory creates, and
 * RecordedSimulatedBench installs it over the simulated instruments for as long as it lives.
 * sent_messages rebuilds whole lines, per link, from the fragments that were sent.
 */
#include "simulated/recording_transport.h"

#include <cstdio>
#include <map>

#include "simulated/simulated_transport.h"

void LinkRecord::add(LinkEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (echo_ && event.sent) {
        std::printf("> %s: %s", event.link.c_str(), event.bytes.constData());
        // A fragment without a line feed gets one when echoed, so a message written in pieces
        // echoes as several lines.
        if (!event.bytes.endsWith('\n')) std::printf("\n");
        std::fflush(stdout);
    }
    events_.push_back(std::move(event));
}

std::vector<LinkEvent> LinkRecord::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void LinkRecord::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

std::vector<std::string> LinkRecord::sent_messages() const {
    std::vector<std::string> messages;
    std::map<std::string, QByteArray> pending;
    // Fragments are joined per link, so writes on different links never mix; e.g. "FREQ 1" then "
    // 2\n" on link a gives "a: FREQ 1 2".
    for (const auto& e : events()) {
        if (!e.sent) continue;
        QByteArray& message = pending[e.link];
        message.append(e.bytes);
        // A final part without a line feed stays pending and is not returned.
        if (!message.endsWith('\n')) continue;
        message.chop(1);
        messages.push_back(e.link + ": " + message.toStdString());
        message.clear();
    }
    return messages;
}

std::vector<std::string> LinkRecord::sent_messages(const std::string& link) const {
    std::vector<std::string> messages;
    const std::string prefix = link + ": ";
    for (auto& m : sent_messages())
        if (m.compare(0, prefix.size(), prefix) == 0) messages.push_back(m.substr(prefix.size()));
    return messages;
}

RecordingTransport::RecordingTransport(std::unique_ptr<Transport> inner,
                                       std::shared_ptr<LinkRecord> record, std::string link,
                                       InstrumentKind kind)
    : inner_(std::move(inner)), record_(std::move(record)), link_(std::move(link)), kind_(kind) {}

void RecordingTransport::write(const QByteArray& bytes, int timeout_ms) {
    record_->add({link_, kind_, true, bytes});
    inner_->write(bytes, timeout_ms);
}

QByteArray RecordingTransport::read_line(int timeout_ms) {
    QByteArray line = inner_->read_line(timeout_ms);
    // A line feed is added so each received line is recorded as a terminated line.
    record_->add({link_, kind_, false, line + '\n'});
    return line;
}

QByteArray RecordingTransport::read_exactly(std::size_t count, int timeout_ms) {
    QByteArray bytes = inner_->read_exactly(count, timeout_ms);
    record_->add({link_, kind_, false, bytes});
    return bytes;
}

QByteArray RecordingTransport::discard_pending() {
    QByteArray bytes = inner_->discard_pending();
    if (!bytes.isEmpty()) record_->add({link_, kind_, false, bytes});
    return bytes;
}

std::size_t RecordingTransport::discard_until_quiet(int quiet_ms, int limit_ms) {
    // Bytes discarded here are not recorded; only their count is passed back.
    return inner_->discard_until_quiet(quiet_ms, limit_ms);
}

TransportFactory recording_factory(std::shared_ptr<LinkRecord> record, TransportFactory inner) {
    return [record, inner](const LinkRequest& request) -> std::unique_ptr<Transport> {
        // The link is named by request.address, the key that sent_messages groups by.
        return std::make_unique<RecordingTransport>(inner(request), record, request.address,
                                                    request.kind);
    };
}

// record_ is declared before scope_, so it already exists when the factory that captures it is
// built.
RecordedSimulatedBench::RecordedSimulatedBench()
    : record_(std::make_shared<LinkRecord>()),
      scope_(recording_factory(record_, simulated::simulated_transport_factory())) {}
