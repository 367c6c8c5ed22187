/*
 * Connects simulated instruments to the Transport interface and builds factories that make them. A
 * write feeds bytes to a message splitter, runs each complete message through the instrument at
 * once, and appends the answers to one buffer that the read methods consume from read_position_.
 * simulated_transport_factory() shares one Places record between its link-making lambda, which
 * notes each new instrument under its role, and one BenchOutput whose lookups read that record, so
 * every sensor of the bench follows the latest generators and converter. The replace functions put
 * a new factory in front of the current global one.
 */
#include "simulated/simulated_transport.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "errors.h"
#include "simulated/sim_generator.h"
#include "simulated/sim_xmu.h"

namespace simulated {

SimulatedTransport::SimulatedTransport(std::shared_ptr<Instrument> instrument, std::string name)
    : instrument_(std::move(instrument)), name_(std::move(name)) {}

// The timeout is unused: there is nothing to wait for.
void SimulatedTransport::open(int) {
    instrument_->open();
}

void SimulatedTransport::close() {
    instrument_->close();
    // Clearing both buffers makes a reopened link start with no partial message and no stale
    // answers.
    input_.clear();
    output_.clear();
    read_position_ = 0;
}

void SimulatedTransport::write(const QByteArray& bytes, int) {
    // A message without its end stays in the splitter until a later write completes it; complete
    // messages are handled in the order they came.
    input_.append(bytes);
    while (auto message = input_.next()) output_.append(instrument_->handle(*message));
}

QByteArray SimulatedTransport::read_line(int) {
    // No line end yet fails at once and consumes nothing, so the bytes already there stay
    // readable.
    const int end = output_.indexOf('\n', read_position_);
    if (end < 0) throw InstrumentTimeout("timed out");
    // The line comes without its '\n': from "1\n2\n" at position 0 this gives "1" and moves to 2.
    QByteArray line = output_.mid(read_position_, end - read_position_);
    read_position_ = end + 1;
    // Resetting once everything is read keeps the buffer from growing over a long session.
    if (read_position_ == output_.size()) {
        output_.clear();
        read_position_ = 0;
    }
    return line;
}

QByteArray SimulatedTransport::read_exactly(std::size_t count, int) {
    // Too few bytes fails without consuming any.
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
    // Hands back whatever is unread, empty if nothing is.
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
            // Its lookups all give null, so this sensor sees no instruments.
            return std::make_unique<Sensor>(
                std::make_shared<BenchOutput>([] { return nullptr; }, [] { return nullptr; },
                                              [] { return nullptr; }, OutputDeviation()));
        case InstrumentKind::Generic:
            break;
    }
    // Reached for Generic and any value the switch does not name.
    return std::make_unique<Instrument>();
}

namespace {

// The latest instrument made for each place of a simulated bench. The factory writes on the
// thread of the link it makes; the sensor reads on its own.
struct Places {
    std::mutex mutex;
    std::shared_ptr<const Generator> if_generator;
    std::shared_ptr<const Generator> lo_generator;
    std::shared_ptr<const XMU> xmu;

    // Only the generator and converter roles are recorded. A cast that fails stores null, so an
    // instrument of the wrong kind clears that role's place.
    void note(LinkRole role, const std::shared_ptr<Instrument>& instrument) {
        const std::lock_guard<std::mutex> lock(mutex);
        switch (role) {
            case LinkRole::IfGenerator:
                if_generator = std::dynamic_pointer_cast<const Generator>(instrument);
                break;
            case LinkRole::LoGenerator:
                lo_generator = std::dynamic_pointer_cast<const Generator>(instrument);
                break;
            case LinkRole::Converter:
                xmu = std::dynamic_pointer_cast<const XMU>(instrument);
                break;
            case LinkRole::Sensor:
            case LinkRole::None:
                break;
        }
    }
};

template <class Kind>
std::function<std::shared_ptr<const Kind>()> latest(std::shared_ptr<Places> places,
                                                    std::shared_ptr<const Kind> Places::*place) {
    return [places = std::move(places), place] {
        const std::lock_guard<std::mutex> lock(places->mutex);
        // Returns a copy of the pointer taken under the lock, so the instrument stays alive while
        // the sensor reads it even if a new link of that role replaces it.
        return (*places).*place;
    };
}

}  // namespace

TransportFactory simulated_transport_factory(OutputDeviation deviation) {
    auto places = std::make_shared<Places>();
    // One BenchOutput serves every sensor this factory makes.
    auto output = std::make_shared<BenchOutput>(latest(places, &Places::if_generator),
                                                latest(places, &Places::lo_generator),
                                                latest(places, &Places::xmu), std::move(deviation));
    return [places, output](const LinkRequest& request) -> std::unique_ptr<Transport> {
        std::shared_ptr<Instrument> instrument;
        if (request.kind == InstrumentKind::Sensor)
            instrument = std::make_shared<Sensor>(output);
        else
            instrument = make_instrument(request.kind);
        // Replaces the instrument last noted for this role, whether or not that one's link is
        // still open.
        places->note(request.role, instrument);
        return std::make_unique<SimulatedTransport>(
            std::move(instrument), std::string("simulated ") + to_text(request.kind) + " " +
                                       request.address + ":" + std::to_string(request.port));
    };
}

namespace {

// New links of the kinds `replaced` go to `simulated`, the others where they went before.
void replace_kinds(std::vector<InstrumentKind> replaced, TransportFactory simulated) {
    // The previous factory is captured by value, so each call adds a layer; the newest layer
    // decides for its kinds and passes the rest down.
    TransportFactory previous = transport_factory();
    set_transport_factory([previous, simulated, replaced](const LinkRequest& request) {
        const bool simulate =
            std::find(replaced.begin(), replaced.end(), request.kind) != replaced.end();
        return simulate ? simulated(request) : previous(request);
    });
}

}  // namespace

void replace_generators() {
    // Each call makes a factory of its own, hence a separate bench whose places no other call's
    // sensor reads.
    replace_kinds({InstrumentKind::Generator}, simulated_transport_factory());
}
void replace_converters() {
    replace_kinds({InstrumentKind::Converter}, simulated_transport_factory());
}
void replace_all(OutputDeviation deviation) {
    replace_kinds({InstrumentKind::Generator, InstrumentKind::Converter, InstrumentKind::Sensor},
                  simulated_transport_factory(std::move(deviation)));
}

}  // namespace simulated
