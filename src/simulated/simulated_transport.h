#pragma once

#include <memory>
#include <string>

#include "instrument/transport.h"
#include "instrument/transport_factory.h"
#include "simulated/scpi_message.h"
#include "simulated/sim_instrument.h"

namespace simulated {

// Hands every message straight to a simulated instrument and keeps its answers for reading.
// Nothing ever waits: an answer that is not there fails at once with InstrumentTimeout
// "timed out". Closing closes the instrument but keeps it (its calibration data stay readable).
class SimulatedTransport : public Transport {
  public:
    SimulatedTransport(std::unique_ptr<Instrument> instrument, std::string name);

    void open(int timeout_ms) override;
    void write(const QByteArray& bytes, int timeout_ms) override;
    QByteArray read_line(int timeout_ms) override;
    QByteArray read_exactly(std::size_t count, int timeout_ms) override;
    QByteArray discard_pending() override;
    bool connected() override { return instrument_->connected(); }
    void close() override;
    std::string peer_name() const override { return name_; }

    Instrument& instrument() { return *instrument_; }

  private:
    std::unique_ptr<Instrument> instrument_;
    std::string name_;
    MessageSplitter input_;
    QByteArray output_;
    int read_position_ = 0;
};

// A fresh simulated instrument with its start values: a generator, a converter, or the plain
// instrument for InstrumentKind::Generic.
std::unique_ptr<Instrument> make_instrument(InstrumentKind kind);

// A factory that gives every link a fresh simulated instrument of its kind.
TransportFactory simulated_transport_factory();

// From now on new generator links get simulated generators.
void replace_generators();
// From now on new converter links get simulated converters.
void replace_converters();
// replace_generators(), then replace_converters().
void replace_all();

}  // namespace simulated
