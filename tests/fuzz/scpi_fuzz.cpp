// libFuzzer target for the bench simulator's SCPI server side: any bytes as a client's stream.
// The stream cut into messages is the same however its bytes arrive (whole, or in pieces whose
// sizes the bytes choose); each message, carried out by a simulated generator and converter,
// gets no answer or one line; the units and numbers read from it are finite or refused with an
// SCPI error code.
#include <QByteArray>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "simulated/scpi_message.h"
#include "simulated/scpi_parser.h"
#include "simulated/sim_generator.h"
#include "simulated/sim_xmu.h"

using fuzz::require;
using namespace simulated;

namespace {

std::vector<ScpiMessage> messages(const QByteArray& stream, std::size_t piece) {
    MessageSplitter splitter;
    std::vector<ScpiMessage> out;
    for (int at = 0; at < stream.size(); at += static_cast<int>(piece)) {
        splitter.append(stream.mid(at, static_cast<int>(piece)));
        while (auto message = splitter.next()) out.push_back(std::move(*message));
    }
    return out;
}

bool same(const ScpiMessage& a, const ScpiMessage& b) {
    return a.malformed == b.malformed && a.bytes == b.bytes && a.text == b.text &&
           a.header == b.header && a.argument == b.argument && a.block == b.block;
}

void read_numbers(const ProgramUnit& unit) {
    for (const std::string& parameter : unit.parameters) {
        for (const ScpiUnit kind : {ScpiUnit::none, ScpiUnit::hertz, ScpiUnit::dBm}) {
            try {
                const double v = numeric_value(parameter, kind, Range{-1e3, 1e12}, 0.0);
                require(std::isfinite(v) && v >= -1e3 && v <= 1e12);
            } catch (const ScpiError& e) {
                require(e.code() < 0);
            }
            try {
                require(std::isfinite(numeric_value(parameter, kind, std::nullopt)));
            } catch (const ScpiError& e) {
                require(e.code() < 0);
            }
        }
        try {
            (void)boolean_value(parameter);
        } catch (const ScpiError& e) {
            require(e.code() < 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    const std::vector<ScpiMessage> whole = messages(stream, stream.size() + 1);
    const std::vector<ScpiMessage> pieces = messages(stream, piece);
    require(whole.size() == pieces.size());
    for (std::size_t i = 0; i < whole.size(); ++i) require(same(whole[i], pieces[i]));

    Generator generator;
    XMU xmu;
    generator.open();
    xmu.open();
    for (const ScpiMessage& message : whole) {
        for (Instrument* instrument :
             {static_cast<Instrument*>(&generator), static_cast<Instrument*>(&xmu)}) {
            const QByteArray answer = instrument->handle(message);
            require(answer.isEmpty() || answer.endsWith('\n'));
        }
        if (message.malformed) continue;
        try {
            std::vector<WrittenNode> path;
            for (const ProgramUnit& unit : program_units(message)) {
                read_numbers(unit);
                try {
                    (void)header_nodes(unit.header, path);
                } catch (const ScpiError& e) {
                    require(e.code() < 0);
                }
            }
        } catch (const ScpiError& e) {
            require(e.code() == -102);
        }
    }
    return 0;
}
