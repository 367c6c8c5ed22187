#pragma once

#include <optional>
#include <string>
#include <variant>

namespace cli {

inline constexpr int kDefaultPort = 5025;

// An instrument's address on the command line: "HOST", "HOST:PORT" or "[IPv6]:PORT"; a bare
// IPv6 address ("fe80::1") is a host without a port. HOST follows the window's rule for
// addresses (is_acceptable_host_address); PORT is 1 to 65535.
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
