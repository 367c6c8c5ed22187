/*
 * Checks and splits instrument address text. parse_host_port does the work: it separates a
 * bracketed or single-colon port from the host, and accepts the host only when
 * is_acceptable_host_address finds it a dotted IPv4 address, an IPv6 address or a host name; then
 * it checks the port. is_acceptable_host_port and address_with_port_in_use reuse its result, and
 * host_port_text writes an address back in the same form. Nothing is shared between calls.
 */
#include "host_address.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QStringList>

#include "number_text.h"

namespace {

bool is_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool is_letter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool is_ipv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        int value = 0;
        for (QChar c : part) {
            if (!is_digit(c)) return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255) return false;
    }
    return true;
}

// Blanks are refused here rather than left to QHostAddress. A colon is required first, so only
// text that may be IPv6 reaches it.
bool is_ipv6(const QString& text) {
    if (!text.contains(QLatin1Char(':'))) return false;
    for (QChar c : text)
        if (c.isSpace()) return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool is_host_name(QString text) {
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (text.isEmpty() || text.size() > 253) return false;
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63) return false;
        if (label.front() == QLatin1Char('-') || label.back() == QLatin1Char('-')) return false;
        for (QChar c : label)
            if (!is_letter(c) && !is_digit(c) && c != QLatin1Char('-')) return false;
    }
    // A name whose last label is all digits would read as a (broken) IPv4 address.
    for (QChar c : labels.back())
        if (!is_digit(c)) return true;
    return false;
}

}  // namespace

bool is_acceptable_host_address(const QString& text) {
    return is_ipv4(text) || is_ipv6(text) || is_host_name(text);
}

std::variant<HostPort, std::string> parse_host_port(const std::string& text) {
    std::string host = text;
    std::optional<std::string> port_text;
    // Bracketed form: "[fe80::1]:5025" gives host "fe80::1" and port text "5025". "[]" leaves an
    // empty host, which is refused below.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return std::string("'[' without ']'");
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return "'" + rest + "' after ']' is not ':PORT'";
            port_text = rest.substr(1);
        }
        // Only an IPv6 address contains ':', so a bracketed IPv4 address or host name is refused.
        if (host.find(':') == std::string::npos)
            return "'" + host + "' in brackets is not an IPv6 address";
    } else if (const auto colon = text.find(':');
               colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        // One colon: HOST:PORT. More than one: a bare IPv6 address.
        host = text.substr(0, colon);
        // A trailing colon ("host:") leaves an empty port text, which is refused below.
        port_text = text.substr(colon + 1);
    }
    if (!is_acceptable_host_address(QString::fromStdString(host)))
        return "'" + host + "' is not an IP address or host name";
    HostPort address{host, std::nullopt};
    if (port_text) {
        // Only plain digits reach parse_integer, so "+80" or " 80" fail; "0" or "70000" then fail
        // the range.
        const bool digits_only =
            !port_text->empty() && port_text->find_first_not_of("0123456789") == std::string::npos;
        const auto port = digits_only ? parse_integer(*port_text) : std::nullopt;
        if (!port || *port < 1 || *port > 65535)
            return "port '" + *port_text + "' is not 1 to 65535";
        address.port = static_cast<int>(*port);
    }
    return address;
}

bool is_acceptable_host_port(const QString& text) {
    return std::holds_alternative<HostPort>(parse_host_port(text.toStdString()));
}

std::string host_port_text(const std::string& host, int port) {
    // Only an IPv6 host contains ':', and brackets keep its port separable.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string address_with_port_in_use(const std::string& text, int port_in_use) {
    if (port_in_use == kDefaultInstrumentPort) return text;
    const auto parsed = parse_host_port(text);
    const HostPort* address = std::get_if<HostPort>(&parsed);
    // An address naming its own port, or text that does not parse, is returned unchanged.
    // "fe80::1" in use on 5031 becomes "[fe80::1]:5031".
    if (!address || address->port) return text;
    return host_port_text(address->host, port_in_use);
}
