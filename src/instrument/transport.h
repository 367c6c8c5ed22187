#pragma once

#include <QByteArray>
#include <cstddef>
#include <string>

// Moves bytes between the program and one instrument. SCPI lives above it (GenericInstrument);
// a transport knows nothing of commands or answers beyond line ends and byte counts.
//
// Failures: InstrumentTimeout when bytes do not come in time (the transport stays usable),
// InstrumentConnectionLost when the peer is gone, InstrumentError for everything else.
class Transport {
  public:
    virtual ~Transport() = default;

    // Makes the link usable; `timeout_ms` bounds the connection set-up.
    virtual void open(int timeout_ms) = 0;
    // Sends the bytes exactly, waiting at most `timeout_ms` until they are handed to the system.
    virtual void write(const QByteArray& bytes, int timeout_ms) = 0;
    // One line, up to and without its line feed. `timeout_ms` runs from the call.
    virtual QByteArray read_line(int timeout_ms) = 0;
    // Exactly `count` bytes. `timeout_ms` runs from the last byte received, so a long
    // transfer is only cut when the instrument stops sending.
    virtual QByteArray read_exactly(std::size_t count, int timeout_ms) = 0;
    // Everything that has arrived and not been read, without waiting for more.
    virtual QByteArray discard_pending() = 0;
    // Drops what has arrived and what goes on arriving, until `quiet_ms` pass without a new
    // byte or `limit_ms` pass in all; gives the number of bytes dropped. A transport whose
    // answers are all there at once (in memory) only drops what is pending.
    virtual std::size_t discard_until_quiet(int quiet_ms, int limit_ms) {
        (void)quiet_ms;
        (void)limit_ms;
        return static_cast<std::size_t>(discard_pending().size());
    }
    // True when an answer can still arrive after a read for it has timed out (a network link).
    // A transport whose answers are all there at once (in memory) has either answered or
    // never will, so a link over it needs no resynchronising after a time-out.
    virtual bool answers_can_come_late() const { return false; }
    // True while open and the peer is there; false after close() and once the link is lost.
    virtual bool connected() = 0;
    // Ends the link; harmless when it never opened or is closed already.
    virtual void close() = 0;
    // "address:port" or the like, for messages and logs.
    virtual std::string peer_name() const = 0;
};
