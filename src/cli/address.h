#pragma once

#include <optional>
#include <string>
#include <variant>

#include "host_address.h"

namespace cli {

inline constexpr int kDefaultPort = kDefaultInstrumentPort;

// An instrument's address on the command line, read by the core's parse_host_port(): "HOST",
// "HOST:PORT" or "[IPv6]:PORT"; without a port, kDefaultPort.
struct InstrumentAddress {
    std::string host;
    int port = kDefaultPort;

    // "HOST:PORT", an IPv6 host in brackets: as the address is shown in messages.
    std::string text() const;
    friend bool operator==(const InstrumentAddress& a, const InstrumentAddress& b) {
        return a.host == b.host && a.port == b.port;
    }
};

// The address, or why the text is not one ("port '70000' is not 1 to 65535").
std::variant<InstrumentAddress, std::string> parse_instrument_address(const std::string& text);

}  // namespace cli
