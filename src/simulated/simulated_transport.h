#pragma once

#include <memory>
#include <string>

#include "instrument/transport.h"
#include "instrument/transport_factory.h"
#include "simulated/scpi_message.h"
#include "simulated/sim_instrument.h"
#include "simulated/sim_sensor.h"

namespace simulated {

// Hands every message straight to a simulated instrument and keeps its answers for reading.
// Nothing ever waits: an answer that is not there fails at once with InstrumentTimeout
// "timed out". Closing closes the instrument but keeps it (its calibration data stay readable).
// The instrument may be shared with what watches it (a simulated bench's sensor).
class SimulatedTransport : public Transport {
  public:
    SimulatedTransport(std::shared_ptr<Instrument> instrument, std::string name);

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
    std::shared_ptr<Instrument> instrument_;
    std::string name_;
    MessageSplitter input_;
    QByteArray output_;
    int read_position_ = 0;
};

// A fresh simulated instrument with its start values: a generator, a converter, a sensor on no
// bench (it reads its floor), or the plain instrument for InstrumentKind::Generic.
std::unique_ptr<Instrument> make_instrument(InstrumentKind kind);

// A factory for one simulated bench: every link gets a fresh simulated instrument of its kind,
// and a sensor's reads the output of the latest IF generator, LO generator and converter this
// factory made for those roles (the request's LinkRole), the converter's true gain strayed by
// `deviation` (none: the sensor reads exactly what the factory data make). An instrument stays
// the one its role's output follows, its link closed or not, until the next link of that role.
// Links may be made, used and closed on threads of their own.
TransportFactory simulated_transport_factory(OutputDeviation deviation = {});

// From now on new generator links get simulated generators.
void replace_generators();
// From now on new converter links get simulated converters.
void replace_converters();
// From now on new generator, converter and sensor links get the instruments of one simulated
// bench, simulated_transport_factory(deviation): the debug mode's bench.
void replace_all(OutputDeviation deviation = {});

}  // namespace simulated
