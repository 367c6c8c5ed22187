#pragma once

#include <optional>
#include <string>

class Model;

// Connecting the bench: the rule every front end follows, so that the window and the command
// line accept and refuse the same instruments. The addresses are checked first (no link is
// opened while one is not an address), then each instrument is connected and checked in
// turn: the IF generator (its maker, then option Q705), the LO generator (its maker), the
// converter (its maker; connecting reads its factory data). The first failure disconnects
// everything and is returned.

enum class BenchInstrument { IF, LO, XMU };

// "IF", "LO", "XMU".
const char* to_text(BenchInstrument instrument);

struct BenchAddresses {
    std::string if_address;
    std::string lo_address;
    std::string xmu_address;
};

struct ConnectFailure {
    BenchInstrument instrument;
    // As shown to the operator: "*Invalid IF IP address or hostname", "*Error connecting to
    // IF", "*IF is not a Koravel instrument", "*IF requires TGX-Q705 option", ...
    std::string message;
    // What failed underneath ("InstrumentError", "InstrumentTimeout", ...) and its text; empty
    // for an address that is not one and for a wrong maker or option.
    std::string kind;
    std::string reason;
    // True when a maker or option check failed with an exception rather than an answer (the
    // link itself opened).
    bool check_failed = false;
};

std::optional<ConnectFailure> connect_bench(Model& model, const BenchAddresses& addresses);
