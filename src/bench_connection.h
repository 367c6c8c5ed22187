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
    // What went wrong: the text is not an address; the link did not open (or gave no
    // identity); a maker or option check failed with an exception rather than an answer; the
    // answer was the wrong maker or lacked the option.
    enum class Cause { ADDRESS, LINK, CHECK, ANSWER };

    BenchInstrument instrument;
    Cause cause;
    // As shown to the operator: "*Invalid IF IP address or hostname", "*Error connecting to
    // IF 192.168.1.20:5025: connection refused", "*Cannot resolve 'if-host'", "*IF is not a
    // Koravel instrument", "*IF requires TGX-Q705 option", ...
    std::string message;
    // For LINK and CHECK: what failed underneath ("InstrumentError", "InstrumentTimeout", ...)
    // and its text.
    std::string kind;
    std::string reason;
    // The instrument's address and port as connected to ("192.168.1.20:5025").
    std::string address = {};
};

std::optional<ConnectFailure> connect_bench(Model& model, const BenchAddresses& addresses);
