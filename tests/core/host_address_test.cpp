// An instrument's address as typed: "HOST", "HOST:PORT", "[IPv6]:PORT", and every way such a
// text can be wrong. The window's fields, the settings, set-up files and xmu-ctl read it alike.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "host_address.h"

namespace {

struct Case {
    const char* text;
    // The host and port read, or (host empty) a part of the reason it is refused.
    const char* host;
    std::optional<int> port;
    const char* refused = "";
};

class HostPortTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostPortTest, ReadsOrRefuses) {
    const Case& c = GetParam();
    const auto parsed = parse_host_port(c.text);
    if (*c.refused) {
        const auto* why = std::get_if<std::string>(&parsed);
        ASSERT_NE(why, nullptr) << c.text << " read as an address";
        EXPECT_NE(why->find(c.refused), std::string::npos) << *why;
        EXPECT_FALSE(is_acceptable_host_port(QString::fromLatin1(c.text)));
        return;
    }
    const auto* address = std::get_if<HostPort>(&parsed);
    ASSERT_NE(address, nullptr) << c.text << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_TRUE(is_acceptable_host_port(QString::fromLatin1(c.text)));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, HostPortTest,
    ::testing::Values(
        Case{"192.168.1.20", "192.168.1.20", std::nullopt},
        Case{"192.168.1.20:5026", "192.168.1.20", 5026},
        Case{"127.0.0.1:37991", "127.0.0.1", 37991}, Case{"if-gen.lab", "if-gen.lab", std::nullopt},
        Case{"if-gen.lab:1", "if-gen.lab", 1}, Case{"xmu.lab:65535", "xmu.lab", 65535},
        // A bare IPv6 address has no port: its last group is not one.
        Case{"fe80::1", "fe80::1", std::nullopt}, Case{"::1", "::1", std::nullopt},
        Case{"2001:db8::5025", "2001:db8::5025", std::nullopt},
        Case{"[fe80::1]:5025", "fe80::1", 5025}, Case{"[::1]", "::1", std::nullopt},
        // Ports out of range or not digits.
        Case{"xmu.lab:0", "", std::nullopt, "port '0' is not 1 to 65535"},
        Case{"xmu.lab:65536", "", std::nullopt, "port '65536' is not 1 to 65535"},
        Case{"xmu.lab:99999999999999999999", "", std::nullopt, "is not 1 to 65535"},
        Case{"xmu.lab:50a", "", std::nullopt, "port '50a' is not 1 to 65535"},
        Case{"xmu.lab:abc", "", std::nullopt, "port 'abc' is not 1 to 65535"},
        Case{"xmu.lab:+5025", "", std::nullopt, "port '+5025'"},
        Case{"xmu.lab: 5025", "", std::nullopt, "port ' 5025'"},
        Case{"xmu.lab:", "", std::nullopt, "port ''"},
        Case{"[::1]:0", "", std::nullopt, "port '0'"},
        // Empty or broken hosts.
        Case{"", "", std::nullopt, "'' is not an IP address or host name"},
        Case{":5025", "", std::nullopt, "'' is not an IP address or host name"},
        Case{"[]:5025", "", std::nullopt, "in brackets is not an IPv6 address"},
        Case{"[192.168.1.20]:5025", "", std::nullopt, "in brackets is not an IPv6 address"},
        Case{"[fe80::1", "", std::nullopt, "'[' without ']'"},
        Case{"[fe80::1]5025", "", std::nullopt, "after ']' is not ':PORT'"},
        Case{"fe80::zz", "", std::nullopt, "not an IP address or host name"},
        Case{"bad host:5025", "", std::nullopt, "'bad host' is not an IP address"},
        Case{"256.1.1.1:5025", "", std::nullopt, "not an IP address or host name"}));

TEST(HostPortText, BracketsAnIpv6Host) {
    EXPECT_EQ(host_port_text("10.0.0.1", 5025), "10.0.0.1:5025");
    EXPECT_EQ(host_port_text("fe80::1", 5026), "[fe80::1]:5026");
    // What the text names reads back as the same host and port.
    const auto again = std::get<HostPort>(parse_host_port(host_port_text("fe80::1", 5026)));
    EXPECT_EQ(again.host, "fe80::1");
    EXPECT_EQ(again.port, 5026);
}

// What the settings and set-ups keep of an address, so that a start without port options
// connects where this one did.
TEST(AddressWithPortInUse, NamesThePortOnlyWhereAStartWithoutOptionsWouldMissIt) {
    const struct {
        const char* typed;
        int port_in_use;
        const char* kept;
    } cases[] = {
        {"127.0.0.1", 5031, "127.0.0.1:5031"},
        {"127.0.0.1", kDefaultInstrumentPort, "127.0.0.1"},
        {"127.0.0.1:6000", 5031, "127.0.0.1:6000"},  // its own port is the one in use
        {"fe80::1", 5031, "[fe80::1]:5031"},
        {"if-host", 5031, "if-host:5031"},
        {"", 5031, ""},
        {"bad host", 5031, "bad host"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(address_with_port_in_use(c.typed, c.port_in_use), c.kept) << c.typed;
}

}  // namespace
