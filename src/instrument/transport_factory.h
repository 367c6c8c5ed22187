#pragma once

#include <functional>
#include <memory>
#include <string>

#include "instrument/transport.h"

// Which driver asks for a link: the factory may hand different kinds different transports
// (the simulated bench gives generators and converters simulated instruments).
enum class InstrumentKind { Generic, Generator, Converter, Sensor };

const char* to_text(InstrumentKind kind);

// Creates the (not yet opened) transport of a new link.
using TransportFactory =
    std::function<std::unique_ptr<Transport>(InstrumentKind, const std::string& address, int port)>;

// The process-wide factory that every open_tcp() uses; TCP until replaced.
void set_transport_factory(TransportFactory factory);
const TransportFactory& transport_factory();
// The TCP factory, for wrapping it or going back to it.
TransportFactory tcp_transport_factory();

// Puts a factory in place for its own lifetime and restores the earlier one afterwards.
class ScopedTransportFactory {
  public:
    explicit ScopedTransportFactory(TransportFactory factory);
    ~ScopedTransportFactory();
    ScopedTransportFactory(const ScopedTransportFactory&) = delete;
    ScopedTransportFactory& operator=(const ScopedTransportFactory&) = delete;

  private:
    TransportFactory previous_;
};
