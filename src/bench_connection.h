#pragma once

#include <optional>
#include <string>

class Model;

// Connecting the bench: the rule every front end follows, so that the window and the command
// line accept and refuse the same instruments. The addresses are checked first (no link is
// opened while one is not an address, or while two places have one address and port), then
// each instrument is connected and checked in turn, from the identity it gave and with
// questions only: the IF generator (its maker, not the converter, then option Q705), the LO
// generator (its maker, not the converter), the converter (its maker, its model kXmuModel;
// only then are its factory data read). The first failure disconnects everything and is
// returned.

// The power sensor on the converter's output is optional: connecting the bench never needs it.
enum class BenchInstrument { IF, LO, XMU, Sensor };

// "IF", "LO", "XMU", "Sensor".
const char* to_text(BenchInstrument instrument);

// The addresses as typed: "HOST", "HOST:PORT" or "[IPv6]:PORT" (parse_host_port()); one
// without a port connects to the model's default port for its instrument.
struct BenchAddresses {
    std::string if_address;
    std::string lo_address;
    std::string xmu_address;
    // The optional power sensor's; empty: none. connect_bench() leaves it alone: it is
    // connect_power_sensor()'s, after the bench.
    std::string sensor_address = {};
};

struct ConnectFailure {
    // What went wrong: the text is not an address; two places have the same address; the
    // link did not open (or gave no identity, or the converter's factory data could not be
    // read); a maker or option check failed with an exception rather than an answer; the
    // answer was the wrong maker, lacked the option or named the wrong kind of instrument.
    enum class Cause { ADDRESS, SAME_ADDRESS, LINK, CHECK, ANSWER };

    BenchInstrument instrument;
    Cause cause;
    // As shown to the operator: "*Invalid IF IP address or hostname", "*IF and LO have the
    // same address 192.168.1.20:5025", "*Error connecting to IF 192.168.1.20:5025: connection
    // refused", "*Cannot resolve 'if-host'", "*IF is not a Koravel instrument", "*IF requires
    // TGX-Q705 option", "*LO 192.168.1.21:5025 is not a signal generator: it identifies as
    // '...'", "*XMU 192.168.1.22:5025 is not an XMU100A converter: it identifies as '...'", ...
    // For SAME_ADDRESS, `instrument` is the later of the two places.
    std::string message;
    // For LINK and CHECK: what failed underneath ("InstrumentError", "InstrumentTimeout", ...)
    // and its text.
    std::string kind;
    std::string reason;
    // The instrument's address and port as connected to ("192.168.1.20:5025").
    std::string address = {};
};

std::optional<ConnectFailure> connect_bench(Model& model, const BenchAddresses& addresses);

// Connects the power sensor on the converter's output at `address` ("host[:port]"; without a
// port, the model's sensor port), after the same address checks: a text that is no address, or
// the address of an instrument of the bench, opens no link. Any instrument that answers the
// power-meter commands is taken.
std::optional<ConnectFailure> connect_power_sensor(Model& model, const std::string& address);
