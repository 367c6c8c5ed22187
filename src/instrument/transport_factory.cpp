/*
 * Keeps one process-wide transport factory, which starts as the TCP one and can be replaced
 * outright or for the life of a ScopedTransportFactory; it also names instrument kinds as text.
 */
#include "instrument/transport_factory.h"

#include "instrument/tcp_transport.h"

namespace {

TransportFactory& current() {
    // A function-local static is built on first use, so the TCP default is in place before any
    // first get or set, whatever their order.
    static TransportFactory factory = tcp_transport_factory();
    return factory;
}

}  // namespace

const char* to_text(InstrumentKind kind) {
    switch (kind) {
        case InstrumentKind::Generic:
            return "generic";
        case InstrumentKind::Generator:
            return "generator";
        case InstrumentKind::Converter:
            return "converter";
        case InstrumentKind::Sensor:
            return "sensor";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

void set_transport_factory(TransportFactory factory) {
    current() = std::move(factory);
}

const TransportFactory& transport_factory() {
    return current();
}

TransportFactory tcp_transport_factory() {
    return [](const LinkRequest& request) -> std::unique_ptr<Transport> {
        return std::make_unique<TcpTransport>(request.address, request.port);
    };
}

ScopedTransportFactory::ScopedTransportFactory(TransportFactory factory)
    : previous_(transport_factory()) {
    set_transport_factory(std::move(factory));
}

ScopedTransportFactory::~ScopedTransportFactory() {
    set_transport_factory(std::move(previous_));
}
