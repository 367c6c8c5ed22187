#include "cli/address.h"

#include <QString>

#include "host_address.h"
#include "number_text.h"

namespace cli {

std::string InstrumentAddress::text() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::variant<InstrumentAddress, std::string> parse_instrument_address(const std::string& text) {
    std::string host = text;
    std::optional<std::string> port_text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return std::string("'[' without ']'");
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return "'" + rest + "' after ']' is not ':PORT'";
            port_text = rest.substr(1);
        }
        if (host.find(':') == std::string::npos)
            return "'" + host + "' in brackets is not an IPv6 address";
    } else if (const auto colon = text.find(':');
               colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        // One colon: HOST:PORT. More than one: a bare IPv6 address.
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    if (!is_acceptable_host_address(QString::fromStdString(host)))
        return "'" + host + "' is not an IP address or host name";
    InstrumentAddress address{host, kDefaultPort};
    if (port_text) {
        const auto port = parse_integer(*port_text);
        const bool digits_only =
            !port_text->empty() && port_text->find_first_not_of("0123456789") == std::string::npos;
        if (!port || !digits_only || *port < 1 || *port > 65535)
            return "port '" + *port_text + "' is not 1 to 65535";
        address.port = static_cast<int>(*port);
    }
    return address;
}

}  // namespace cli
