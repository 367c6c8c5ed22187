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
enum class Peer { GOOD, REFUSES, CLOSES, UNRESOLVABLE };

// One instrument's end of the bench over loopback TCP.
class Endpoint {
  public:
    Endpoint(Peer peer, const char* name) {
        switch (peer) {
            case Peer::GOOD:
            case Peer::CLOSES:
                server_ = std::make_unique<ScriptedServer>();
                if (peer == Peer::CLOSES)
                    server_->on("*IDN?", Reply{"", 0, 0, true});
                else
                    server_->on("*IDN?", "Koravel,TGX200,123,456\n");
                server_->on("*OPT?", "TGX-Q705,TGX-K22\n");
                server_->start();
                host_ = "127.0.0.1";
                port_ = server_->port();
                break;
            case Peer::REFUSES:
                refusing_ = std::make_unique<RefusingPort>();
                host_ = "127.0.0.1";
                port_ = refusing_->port();
                break;
            case Peer::UNRESOLVABLE:
                host_ = std::string(name) + ".invalid";
                port_ = 5025;
                break;
        }
    }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    std::string address() const { return host_ + ":" + std::to_string(port_); }

  private:
    std::unique_ptr<ScriptedServer> server_;
    std::unique_ptr<RefusingPort> refusing_;
    std::string host_;
    int port_ = 0;
};

struct ConnectCase {
    const char* name;
    Peer if_peer;
    Peer lo_peer;
    BenchInstrument failing;
    // "{address}" stands for the failing instrument's address and port.
    const char* message;
    const char* kind;
};

class ConnectFailureTest : public ::testing::TestWithParam<ConnectCase> {
  protected:
    void SetUp() override { ensure_core_application(); }
    TempHome home;
};

TEST_P(ConnectFailureTest, NamesInstrumentAddressAndCause) {
    const ConnectCase& c = GetParam();
    // Nothing under .invalid resolves, and no name server is asked.
    const ScopedHostResolver resolver([](const QString&, auto done) {
        QHostInfo info;
        info.setError(QHostInfo::HostNotFound);
        done(info);
    });
    const Endpoint if_end(c.if_peer, "if");
    const Endpoint lo_end(c.lo_peer, "lo");
    const Endpoint xmu_end(Peer::REFUSES, "xmu");
    Model model(if_end.port(), lo_end.port(), xmu_end.port());
    model.set_connect_trace(false);
    const auto failure = connect_bench(model, {if_end.host(), lo_end.host(), xmu_end.host()});
    ASSERT_TRUE(failure.has_value());
    const Endpoint& failing = c.failing == BenchInstrument::IF   ? if_end
                              : c.failing == BenchInstrument::LO ? lo_end
                                                                 : xmu_end;
    std::string expected = c.message;
    if (const auto at = expected.find("{address}"); at != std::string::npos)
        expected.replace(at, 9, failing.address());
    EXPECT_EQ(failure->instrument, c.failing);
    EXPECT_EQ(failure->cause, ConnectFailure::Cause::LINK);
    EXPECT_EQ(failure->message, expected);
    EXPECT_EQ(failure->kind, c.kind);
    EXPECT_EQ(failure->address, failing.address());
    EXPECT_FALSE(failure->reason.empty());
    EXPECT_EQ(model.if_instr(), nullptr);  // the first failure disconnects everything
    EXPECT_EQ(model.lo_instr(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ConnectFailureTest,
    ::testing::Values(
        ConnectCase{"if_refuses", Peer::REFUSES, Peer::GOOD, BenchInstrument::IF,
                    "*Error connecting to IF {address}: connection refused", "instrument"},
        ConnectCase{"if_name_unresolvable", Peer::UNRESOLVABLE, Peer::GOOD, BenchInstrument::IF,
                    "*Cannot resolve 'if.invalid'", "instrument"},
        ConnectCase{"if_closes_on_identity", Peer::CLOSES, Peer::GOOD, BenchInstrument::IF,
                    "*Error connecting to IF {address}: closed the link", "connection-lost"},
        ConnectCase{"lo_refuses", Peer::GOOD, Peer::REFUSES, BenchInstrument::LO,
                    "*Error connecting to LO {address}: connection refused", "instrument"},
        ConnectCase{"lo_name_unresolvable", Peer::GOOD, Peer::UNRESOLVABLE, BenchInstrument::LO,
                    "*Cannot resolve 'lo.invalid'", "instrument"},
        ConnectCase{"xmu_refuses", Peer::GOOD, Peer::GOOD, BenchInstrument::XMU,
                    "*Error connecting to XMU {address}: connection refused", "instrument"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
