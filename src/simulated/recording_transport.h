#pragma once

#include <QByteArray>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instrument/transport.h"
#include "instrument/transport_factory.h"

// One thing that crossed a link: sent by the program or received from the instrument.
struct LinkEvent {
    std::string link;  // the address the link was opened with
    InstrumentKind kind;
    bool sent;
    QByteArray bytes;
};

// The ordered record of every link that a recording factory created, shared by all of them
// (links on threads of their own included).
class LinkRecord {
  public:
    void add(LinkEvent event);
    std::vector<LinkEvent> events() const;
    void clear();

    // The complete messages sent, in the order they were finished, as "<link>: <message>"
    // without the line feed (a block shows as its raw bytes).
    std::vector<std::string> sent_messages() const;
    // The same for one link, without the "<link>: " prefix.
    std::vector<std::string> sent_messages(const std::string& link) const;

    // With echo on, every message sent is also written to standard output as
    // "> <link>: <message>", in line with the program's own trace lines (an update cycle
    // begins with "controller.update_view_from_model()"), so a test can tell its cycles apart.
    void set_echo(bool echo) { echo_ = echo; }

  private:
    mutable std::mutex mutex_;
    std::vector<LinkEvent> events_;
    bool echo_ = false;
};

// Passes everything to another transport and notes it in a shared record.
class RecordingTransport : public Transport {
  public:
    RecordingTransport(std::unique_ptr<Transport> inner, std::shared_ptr<LinkRecord> record,
                       std::string link, InstrumentKind kind);

    void open(int timeout_ms) override { inner_->open(timeout_ms); }
    void write(const QByteArray& bytes, int timeout_ms) override;
    QByteArray read_line(int timeout_ms) override;
    QByteArray read_exactly(std::size_t count, int timeout_ms) override;
    QByteArray discard_pending() override;
    std::size_t discard_until_quiet(int quiet_ms, int limit_ms) override;
    bool answers_can_come_late() const override { return inner_->answers_can_come_late(); }
    bool connected() override { return inner_->connected(); }
    void close() override { inner_->close(); }
    std::string peer_name() const override { return inner_->peer_name(); }

  private:
    std::unique_ptr<Transport> inner_;
    std::shared_ptr<LinkRecord> record_;
    std::string link_;
    InstrumentKind kind_;
};

// A factory that wraps what `inner` creates in recording transports.
TransportFactory recording_factory(std::shared_ptr<LinkRecord> record, TransportFactory inner);

// Puts a recording factory over the simulated instruments in place while it lives:
// every new link of the model is simulated and recorded.
class RecordedSimulatedBench {
  public:
    RecordedSimulatedBench();
    const std::shared_ptr<LinkRecord>& record() const { return record_; }

  private:
    std::shared_ptr<LinkRecord> record_;
    ScopedTransportFactory scope_;
};
