#include "simulated/simulated_transport.h"

#include "errors.h"
#include "simulated/sim_generator.h"
#include "simulated/sim_xmu.h"

namespace simulated {

SimulatedTransport::SimulatedTransport(std::unique_ptr<Instrument> instrument, std::string name)
    : instrument_(std::move(instrument)), name_(std::move(name)) {}

void SimulatedTransport::open(int) {
    instrument_->open();
}

void SimulatedTransport::close() {
    instrument_->close();
    input_.clear();
    output_.clear();
    read_position_ = 0;
}

void SimulatedTransport::write(const QByteArray& bytes, int) {
    input_.append(bytes);
    while (auto message = input_.next()) output_.append(instrument_->handle(*message));
}

QByteArray SimulatedTransport::read_line(int) {
    const int end = output_.indexOf('\n', read_position_);
    if (end < 0) throw InstrumentTimeout("timed out");
    QByteArray line = output_.mid(read_position_, end - read_position_);
    read_position_ = end + 1;
    if (read_position_ == output_.size()) {
        output_.clear();
        read_position_ = 0;
    }
    return line;
}

QByteArray SimulatedTransport::read_exactly(std::size_t count, int) {
    if (static_cast<std::size_t>(output_.size() - read_position_) < count)
        throw InstrumentTimeout("timed out");
    QByteArray bytes = output_.mid(read_position_, static_cast<int>(count));
    read_position_ += static_cast<int>(count);
    if (read_position_ == output_.size()) {
        output_.clear();
        read_position_ = 0;
    }
    return bytes;
}

QByteArray SimulatedTransport::discard_pending() {
    QByteArray rest = output_.mid(read_position_);
    output_.clear();
    read_position_ = 0;
    return rest;
}

std::unique_ptr<Instrument> make_instrument(InstrumentKind kind) {
    switch (kind) {
        case InstrumentKind::Generator:
            return std::make_unique<Generator>();
        case InstrumentKind::Converter:
            return std::make_unique<XMU>();
        case InstrumentKind::Sensor:
        case InstrumentKind::Generic:
            break;
    }
    return std::make_unique<Instrument>();
}

TransportFactory simulated_transport_factory() {
    return [](InstrumentKind kind, const std::string& address,
              int port) -> std::unique_ptr<Transport> {
        return std::make_unique<SimulatedTransport>(
            make_instrument(kind),
            std::string("simulated ") + to_text(kind) + " " + address + ":" + std::to_string(port));
    };
}

namespace {

void replace_kind(InstrumentKind replaced) {
    TransportFactory previous = transport_factory();
    TransportFactory simulated = simulated_transport_factory();
    set_transport_factory([previous, simulated, replaced](InstrumentKind kind,
                                                          const std::string& address, int port) {
        return kind == replaced ? simulated(kind, address, port) : previous(kind, address, port);
    });
}

}  // namespace

void replace_generators() {
    replace_kind(InstrumentKind::Generator);
}
void replace_converters() {
    replace_kind(InstrumentKind::Converter);
}
void replace_all() {
    replace_generators();
    replace_converters();
}

}  // namespace simulated
