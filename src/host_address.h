#pragma once

#include <QString>
#include <optional>
#include <string>
#include <variant>

// True for an IPv4 address in dotted decimal form, an IPv6 address, or a host name made of
// RFC 1123 labels (letters, digits and inner hyphens, 1 to 63 characters each, 253 in all,
// an optional final dot). No blanks anywhere. The rule of every instrument address, typed in
// the window or given on a command line.
bool is_acceptable_host_address(const QString& text);

// The port an instrument listens on when its address names none.
inline constexpr int kDefaultInstrumentPort = 5025;

// An instrument's address as typed, in the window's fields, the settings file, a set-up file or
// on xmu-ctl's command line: "HOST", "HOST:PORT" or "[IPv6]:PORT". A bare IPv6 address
// ("fe80::1") is a host without a port. HOST follows is_acceptable_host_address(); PORT is 1 to
// 65535, digits only.
struct HostPort {
    std::string host;
    std::optional<int> port;  // no value: not named, the instrument's default port applies
};

// The address, or why the text is not one ("port '70000' is not 1 to 65535").
std::variant<HostPort, std::string> parse_host_port(const std::string& text);

// True when parse_host_port() reads the text as an address.
bool is_acceptable_host_port(const QString& text);

// "HOST:PORT", an IPv6 host in brackets ("[fe80::1]:5025"): as messages show an address.
std::string host_port_text(const std::string& host, int port);

// An address as it is kept (the settings file, a set-up), so that a later start without port
// options reaches the same instrument: `text` as typed when it names its port or when
// `port_in_use` is kDefaultInstrumentPort anyway; else "HOST:PORT" with the port in use
// ("127.0.0.1" connected on 5031 is kept as "127.0.0.1:5031"). A text that is no address, or
// empty, is kept as it is.
std::string address_with_port_in_use(const std::string& text, int port_in_use);
