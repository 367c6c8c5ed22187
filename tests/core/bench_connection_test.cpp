/*
 * Drives connect_bench against a fake bench of three loopback endpoints, one for each instrument
 * place, and checks the single failure it reports for each scripted fault. Each ConnectCase gives
 * a Place for the IF, the LO and the converter. Endpoint turns a Place into a host and port,
 * starting a ScriptedServer or RefusingPort where one is needed, and the test hands those ports to
 * a Model and the hosts to connect_bench. The expected message is filled in from the endpoints'
 * addresses, since ports are known only once the servers listen. Afterwards the test checks that
 * the model holds no instrument and that every server saw only queries.
 */
#include <gtest/gtest.h>

#include <QHostInfo>
#include <memory>
#include <string>

#include "bench_connection.h"
#include "instrument/tcp_transport.h"
#include "model.h"
#include "support/qt_app.h"
#include "support/refusing_port.h"
#include "support/scripted_server.h"
#include "support/temp_home.h"

namespace {

// What stands at an instrument's address.
enum class Peer {
    GENERATOR,     // a signal generator with option Q705
    CONVERTER,     // the converter, identity as it gives it
    CONVERTER_UC,  // the converter, identity in other letter case and spacing
    NO_MODEL,      // an identity of the maker alone
    // A loopback port where connection attempts are refused.
    REFUSES,
    // A server that ends the link when asked for its identity.
    CLOSES,
    // A host name under .invalid, which the test's resolver never resolves.
    UNRESOLVABLE,
    SAME_AS_IF,  // the IF's port, at `host` (or the IF's host)
    SAME_AS_LO,
};

// Gives the *IDN? answer a scripted server sends; any peer not named in the switch gets the
// generator's identity, though the CLOSES server never sends one.
const char* identity_of(Peer peer) {
    switch (peer) {
        case Peer::CONVERTER:
            return "Koravel,XMU100A,101026,TamroV1.0.10";
        case Peer::CONVERTER_UC:
            return "KORAVEL, xmu100a ,101026,TamroV1.0.10";
        case Peer::NO_MODEL:
            return "Koravel";
        default:
            return "Koravel,TGX200,123,456";
    }
}

// Where one instrument place points: the kind of peer, and optionally a host name that replaces
// the one Endpoint picks while the port stays.
struct Place {
    Peer peer;
    const char* host = nullptr;  // instead of the peer's own
};

// One instrument's end of the bench over loopback TCP.
class Endpoint {
  public:
    // Chooses host and port by peer kind. The SAME_AS cases copy another endpoint's host and port,
    // so if_end must be given for SAME_AS_IF and lo_end for SAME_AS_LO; the test builds the IF
    // first and passes earlier endpoints to later ones for this.
    Endpoint(Place place, const char* name, const Endpoint* if_end = nullptr,
             const Endpoint* lo_end = nullptr) {
        switch (place.peer) {
            case Peer::GENERATOR:
            case Peer::CONVERTER:
            case Peer::CONVERTER_UC:
            case Peer::NO_MODEL:
            case Peer::CLOSES:
                // Every answering or closing peer is a real listening server, so a test can check
                // afterwards what it received and how many links it took.
                server_ = std::make_unique<ScriptedServer>();
                // This server answers *IDN? with the special Reply instead of an identity; the
                // cases that use it expect the link to be reported as closed.
                if (place.peer == Peer::CLOSES)
                    server_->on("*IDN?", Reply{"", 0, 0, true});
                else
                    server_->on("*IDN?", QByteArray(identity_of(place.peer)) + "\n");
                // Even the converter peers answer *OPT? with generator options, so a wrong-kind
                // failure cannot come from a missing option.
                server_->on("*OPT?", "TGX-Q705,TGX-K22\n");
                server_->start();
                // The server listens on loopback; a Place host may later replace this name, but
                // not the port.
                host_ = "127.0.0.1";
                port_ = server_->port();
                break;
            case Peer::REFUSES:
                refusing_ = std::make_unique<RefusingPort>();
                host_ = "127.0.0.1";
                port_ = refusing_->port();
                break;
            // No server: the name cannot resolve, so the port only has to appear in the address.
            case Peer::UNRESOLVABLE:
                host_ = std::string(name) + ".invalid";
                port_ = 5025;
                break;
            case Peer::SAME_AS_IF:
            case Peer::SAME_AS_LO: {
                // Copies the other endpoint's address, so two places share one host and port; no
                // second server starts, and server() stays null here.
                const Endpoint& other = place.peer == Peer::SAME_AS_IF ? *if_end : *lo_end;
                host_ = other.host();
                port_ = other.port();
                break;
            }
        }
        // Applied after the port is set. For example, an IF at bench.invalid:P and an XMU at
        // BENCH.Invalid.:P must still count as one address, even though neither name resolves.
        if (place.host) host_ = place.host;
    }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    std::string address() const { return host_ + ":" + std::to_string(port_); }
    // Null for refusing, unresolvable and copied places; the check of received lines skips these.
    const ScriptedServer* server() const { return server_.get(); }

  private:
    // Held so that the listener or refusing port lives as long as the endpoint.
    std::unique_ptr<ScriptedServer> server_;
    std::unique_ptr<RefusingPort> refusing_;
    std::string host_;
    int port_ = 0;
};

// One row of the table: where each place points, which instrument must be blamed, the cause, and
// the expected message and kind.
struct ConnectCase {
    const char* name;
    Place if_place;
    Place lo_place;
    Place xmu_place;
    // The instrument that must be named; its endpoint's address must also be the failure's
    // address.
    BenchInstrument failing;
    ConnectFailure::Cause cause;
    // "{address}" stands for the failing instrument's address and port, "{if}" and "{lo}" for
    // the IF's and the LO's.
    const char* message;
    // The expected kind; the rows give an empty kind for ANSWER and SAME_ADDRESS causes.
    const char* kind;
};

class ConnectFailureTest : public ::testing::TestWithParam<ConnectCase> {
  protected:
    // Each case sets up the core application and gets its own TempHome as a fixture member.
    void SetUp() override { ensure_core_application(); }
    TempHome home;
};

TEST_P(ConnectFailureTest, NamesInstrumentAddressAndCause) {
    const ConnectCase& c = GetParam();
    // Nothing under .invalid resolves, and no name server is asked.
    const ScopedHostResolver resolver([](const QString&, auto done) {
        // Every lookup fails with HostNotFound, so resolution can never make two names equal.
        QHostInfo info;
        info.setError(QHostInfo::HostNotFound);
        done(info);
    });
    // Built in place order, so that SAME_AS places can point back at endpoints already made.
    const Endpoint if_end(c.if_place, "if");
    const Endpoint lo_end(c.lo_place, "lo", &if_end);
    const Endpoint xmu_end(c.xmu_place, "xmu", &if_end, &lo_end);
    // The ports go to the model and the hosts to connect_bench, so a place's port and host reach
    // the code by separate paths.
    Model model(if_end.port(), lo_end.port(), xmu_end.port());
    model.set_connect_trace(false);
    // Every row holds at least one fault, so a failure must come back.
    const auto failure = connect_bench(model, {if_end.host(), lo_end.host(), xmu_end.host()});
    ASSERT_TRUE(failure.has_value());
    // The endpoint the row blames; its address fills {address}.
    const Endpoint& failing = c.failing == BenchInstrument::IF   ? if_end
                              : c.failing == BenchInstrument::LO ? lo_end
                                                                 : xmu_end;
    std::string expected = c.message;
    for (const auto& [mark, address] :
         {std::pair{"{address}", failing.address()}, std::pair{"{if}", if_end.address()},
          std::pair{"{lo}", lo_end.address()}})
        if (const auto at = expected.find(mark); at != std::string::npos)
            expected.replace(at, std::string(mark).size(), address);
    EXPECT_EQ(failure->instrument, c.failing);
    EXPECT_EQ(failure->cause, c.cause);
    EXPECT_EQ(failure->message, expected);
    EXPECT_EQ(failure->kind, c.kind);
    EXPECT_EQ(failure->address, failing.address());
    // A link that failed says why; a wrong answer or address is reason enough.
    const bool answered =
        c.cause == ConnectFailure::Cause::ANSWER || c.cause == ConnectFailure::Cause::SAME_ADDRESS;
    EXPECT_EQ(failure->reason.empty(), answered) << failure->reason;
    EXPECT_EQ(model.if_instr(), nullptr);  // the first failure disconnects everything
    EXPECT_EQ(model.lo_instr(), nullptr);
    EXPECT_EQ(model.xmu_instr(), nullptr);
    // The instruments were asked, never set, and no converter's factory data were asked for;
    // two places at one address open no link at all.
    for (const Endpoint* end : {&if_end, &lo_end, &xmu_end}) {
        // Only servers record traffic; the other endpoints are skipped.
        if (!end->server()) continue;
        // Equal addresses must be caught before any socket opens, so no server in such a case has
        // accepted a link.
        if (c.cause == ConnectFailure::Cause::SAME_ADDRESS) {
            EXPECT_EQ(end->server()->connections(), 0) << end->address();
        }
        // Every received line must end in '?', meaning only queries reached the instruments.
        for (const std::string& line : end->server()->received_lines()) {
            EXPECT_EQ(line.back(), '?') << end->address() << ": " << line;
            EXPECT_NE(line, "CAL:DATA:FACT?") << end->address();
        }
    }
}

using Cause = ConnectFailure::Cause;
// Shorthands for the two most common places, with no host override.
constexpr Place kGenerator{Peer::GENERATOR};
constexpr Place kRefuses{Peer::REFUSES};

// Each test is named after its row's name, so the names must be unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(
    Causes, ConnectFailureTest,
    ::testing::Values(
        ConnectCase{"if_refuses", kRefuses, kGenerator, kRefuses, BenchInstrument::IF, Cause::LINK,
                    "*Error connecting to IF {address}: connection refused", "instrument"},
        ConnectCase{"if_name_unresolvable",
                    {Peer::UNRESOLVABLE},
                    kGenerator,
                    kRefuses,
                    BenchInstrument::IF,
                    Cause::LINK,
                    "*Cannot resolve 'if.invalid'",
                    "instrument"},
        ConnectCase{"if_closes_on_identity",
                    {Peer::CLOSES},
                    kGenerator,
                    kRefuses,
                    BenchInstrument::IF,
                    Cause::LINK,
                    "*Error connecting to IF {address}: closed the link",
                    "connection-lost"},
        ConnectCase{"lo_refuses", kGenerator, kRefuses, kRefuses, BenchInstrument::LO, Cause::LINK,
                    "*Error connecting to LO {address}: connection refused", "instrument"},
        ConnectCase{"lo_name_unresolvable",
                    kGenerator,
                    {Peer::UNRESOLVABLE},
                    kRefuses,
                    BenchInstrument::LO,
                    Cause::LINK,
                    "*Cannot resolve 'lo.invalid'",
                    "instrument"},
        ConnectCase{"xmu_refuses", kGenerator, kGenerator, kRefuses, BenchInstrument::XMU,
                    Cause::LINK, "*Error connecting to XMU {address}: connection refused",
                    "instrument"},
        // The wrong kind of instrument, told before its option or factory data are asked.
        ConnectCase{"if_is_the_converter",
                    {Peer::CONVERTER},
                    kGenerator,
                    kRefuses,
                    BenchInstrument::IF,
                    Cause::ANSWER,
                    "*IF {address} is not a signal generator: it identifies as "
                    "'Koravel,XMU100A,101026,TamroV1.0.10'",
                    ""},
        ConnectCase{"lo_is_the_converter_in_other_letter_case",
                    kGenerator,
                    {Peer::CONVERTER_UC},
                    kRefuses,
                    BenchInstrument::LO,
                    Cause::ANSWER,
                    "*LO {address} is not a signal generator: it identifies as "
                    "'KORAVEL, xmu100a ,101026,TamroV1.0.10'",
                    ""},
        ConnectCase{"xmu_is_a_generator", kGenerator, kGenerator, kGenerator, BenchInstrument::XMU,
                    Cause::ANSWER,
                    "*XMU {address} is not an XMU100A converter: it identifies as "
                    "'Koravel,TGX200,123,456'",
                    ""},
        ConnectCase{"xmu_names_no_model",
                    kGenerator,
                    kGenerator,
                    {Peer::NO_MODEL},
                    BenchInstrument::XMU,
                    Cause::ANSWER,
                    "*XMU {address} is not an XMU100A converter: it identifies as 'Koravel'",
                    ""},
        // One address and port in two places.
        ConnectCase{"lo_at_the_if_address",
                    kGenerator,
                    {Peer::SAME_AS_IF},
                    kGenerator,
                    BenchInstrument::LO,
                    Cause::SAME_ADDRESS,
                    "*IF and LO have the same address {if}",
                    ""},
        ConnectCase{"xmu_at_the_lo_address",
                    kGenerator,
                    kGenerator,
                    {Peer::SAME_AS_LO},
                    BenchInstrument::XMU,
                    Cause::SAME_ADDRESS,
                    "*LO and XMU have the same address {lo}",
                    ""},
        ConnectCase{"xmu_at_the_if_name_written_otherwise",
                    {Peer::GENERATOR, "bench.invalid"},
                    kGenerator,
                    {Peer::SAME_AS_IF, "BENCH.Invalid."},
                    BenchInstrument::XMU,
                    Cause::SAME_ADDRESS,
                    "*IF and XMU have the same address {if}",
                    ""},
        ConnectCase{"lo_at_the_if_ipv6_address_written_otherwise",
                    {Peer::GENERATOR, "::1"},
                    {Peer::SAME_AS_IF, "0:0:0:0:0:0:0:1"},
                    kGenerator,
                    BenchInstrument::LO,
                    Cause::SAME_ADDRESS,
                    "*IF and LO have the same address {if}",
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
