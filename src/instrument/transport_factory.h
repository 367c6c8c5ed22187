#pragma once

#include <functional>
#include <memory>
#include <string>

#include "instrument/transport.h"

// Which driver asks for a link: the factory may hand different kinds different transports
// (the simulated bench gives generators and converters simulated instruments).
enum class InstrumentKind { Generic, Generator, Converter, Sensor };

const char* to_text(InstrumentKind kind);

// Which place of the bench a link serves, as its opener knows it: the kind alone does not tell
// the IF generator from the LO generator. None: a link that serves no place of the bench (a
// tool's, a test's).
enum class LinkRole { None, IfGenerator, LoGenerator, Converter, Sensor };

// What a new link is made for.
struct LinkRequest {
    InstrumentKind kind = InstrumentKind::Generic;
    LinkRole role = LinkRole::None;
    std::string address;
    int port = 0;
};

// Creates the (not yet opened) transport of a new link.
using TransportFactory = std::function<std::unique_ptr<Transport>(const LinkRequest& request)>;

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
