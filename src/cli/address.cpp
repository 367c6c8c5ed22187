/*
 * Converts command-line address text into an InstrumentAddress through the core's
 * parse_host_port(), filling in kDefaultPort when no port is given, and formats it back with
 * host_port_text().
 */
#include "cli/address.h"

#include "host_address.h"

namespace cli {

std::string InstrumentAddress::text() const {
    return host_port_text(host, port);
}

std::variant<InstrumentAddress, std::string> parse_instrument_address(const std::string& text) {
    auto parsed = parse_host_port(text);
    if (auto* why = std::get_if<std::string>(&parsed)) return *why;
    const HostPort& address = std::get<HostPort>(parsed);
    return InstrumentAddress{address.host, address.port.value_or(kDefaultPort)};
}

}  // namespace cli
