#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bench_action.h"
#include "generator.h"
#include "instrument/transport_factory.h"
#include "model.h"
#include "simulated/parameters.h"
#include "simulated/recording_transport.h"
#include "simulated/simulated_transport.h"
#include "support/overriding_transport.h"
#include "support/qt_app.h"
#include "support/scripted_server.h"
#include "support/temp_home.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// How one generator behaves while the bench is made safe.
enum class Behaviour {
    WELL,         // takes RF off and reads it back
    SILENT,       // never answers the read-back
    STAYS_ON,     // reads RF on after RF off
    GARBAGE,      // answers the read-back with no boolean
    LINK_CLOSED,  // its link was closed before
    GOES_AWAY,    // the link is lost at RF off
};

struct SafeStateCase {
    const char* name;
    Behaviour if_behaviour;
    Behaviour lo_behaviour;
    std::vector<std::string> off;
    std::vector<std::string> not_confirmed;
    std::vector<std::string> not_reached;
    const char* text;
};

class SafeStateTest : public ::testing::TestWithParam<SafeStateCase> {
  protected:
    void SetUp() override {
        ensure_core_application();
        simulated::xmu_parameters() = simulated::default_xmu_parameters();
    }

    static void arrange(
        const std::string& address, Behaviour behaviour,
        std::map<std::string, std::map<std::string, std::optional<QByteArray>>>& overrides,
        std::map<std::string, std::string>& closes_at) {
        switch (behaviour) {
            case Behaviour::SILENT:
                overrides[address]["OUTP:STAT?"] = std::nullopt;
                break;
            case Behaviour::STAYS_ON:
                overrides[address]["OUTP:STAT?"] = QByteArray("1");
                break;
            case Behaviour::GARBAGE:
                overrides[address]["OUTP:STAT?"] = QByteArray("xyz");
                break;
            case Behaviour::GOES_AWAY:
                closes_at[address] = "OUTP:STAT";
                break;
            case Behaviour::WELL:
            case Behaviour::LINK_CLOSED:
                break;
        }
    }

    TempHome home_;
};

TEST_P(SafeStateTest, NamesEachGeneratorByWhatWasReadBack) {
    const SafeStateCase& c = GetParam();
    std::map<std::string, std::map<std::string, std::optional<QByteArray>>> overrides;
    std::map<std::string, std::string> closes_at;
    arrange("if", c.if_behaviour, overrides, closes_at);
    arrange("lo", c.lo_behaviour, overrides, closes_at);
    const auto record = std::make_shared<LinkRecord>();
    const ScopedTransportFactory factory([&](const LinkRequest& request) {
        const std::string& address = request.address;
        std::unique_ptr<Transport> link = simulated::simulated_transport_factory()(request);
        // RF on goes out once before the safe state: the link goes away at RF off.
        link = std::make_unique<OverridingTransport>(std::move(link), overrides[address], false,
                                                     closes_at[address], 2);
        return std::unique_ptr<Transport>(
            std::make_unique<RecordingTransport>(std::move(link), record, address, request.kind));
    });
    Model model;
    model.set_connect_trace(false);
    ASSERT_TRUE(model.connect_if("if"));
    ASSERT_TRUE(model.connect_lo("lo"));
    model.set_output_on(true);
    if (c.if_behaviour == Behaviour::LINK_CLOSED) model.disconnect_if();
    if (c.lo_behaviour == Behaviour::LINK_CLOSED) model.disconnect_lo();
    record->clear();

    const SafeState safe = make_bench_safe(model);

    EXPECT_EQ(safe.rf_off, c.off);
    std::vector<std::string> not_confirmed, not_reached;
    for (const auto& [name, why] : safe.not_confirmed) not_confirmed.push_back(name);
    for (const auto& [name, why] : safe.not_reached) not_reached.push_back(name);
    EXPECT_EQ(not_confirmed, c.not_confirmed);
    EXPECT_EQ(not_reached, c.not_reached);
    EXPECT_EQ(safe.confirmed(), c.not_confirmed.empty() && c.not_reached.empty());
    EXPECT_EQ(safe_state_text(safe), c.text);
    // Both messages go out before either read-back: one silent generator never holds the
    // other's RF on.
    const auto sent = record->sent_messages();
    std::vector<std::string> offs;
    for (const auto& message : sent)
        if (message.find("OUTP:STAT 0") != std::string::npos) offs.push_back(message);
    if (!sent.empty() && offs.size() == 2) {
        EXPECT_EQ(sent[0], offs[0]);
        EXPECT_EQ(sent[1], offs[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeStateTest,
    ::testing::Values(
        SafeStateCase{"both_read_back",
                      Behaviour::WELL,
                      Behaviour::WELL,
                      {"IF generator", "LO generator"},
                      {},
                      {},
                      "RF switched off on the IF generator and the LO generator (read back)"},
        SafeStateCase{"if_silent",
                      Behaviour::SILENT,
                      Behaviour::WELL,
                      {"LO generator"},
                      {"IF generator"},
                      {},
                      "RF switched off on the LO generator (read back); RF off sent to the IF "
                      "generator, not confirmed (IF generator if:5025 did not answer "
                      "OUTP:STAT? within 5 s)"},
        SafeStateCase{"lo_stays_on",
                      Behaviour::WELL,
                      Behaviour::STAYS_ON,
                      {"IF generator"},
                      {"LO generator"},
                      {},
                      "RF switched off on the IF generator (read back); RF off sent to the LO "
                      "generator, not confirmed (it still reads RF on)"},
        SafeStateCase{
            "if_garbage",
            Behaviour::GARBAGE,
            Behaviour::WELL,
            {"LO generator"},
            {"IF generator"},
            {},
            "RF switched off on the LO generator (read back); RF off sent to the IF "
            "generator, not confirmed (IF generator if:5025: answer is not a boolean: 'xyz')"},
        SafeStateCase{"if_link_closed",
                      Behaviour::LINK_CLOSED,
                      Behaviour::WELL,
                      {"LO generator"},
                      {},
                      {"IF generator"},
                      "RF switched off on the LO generator (read back); the IF generator could "
                      "not be reached, RF state unknown (its link is closed)"},
        SafeStateCase{"lo_goes_away",
                      Behaviour::WELL,
                      Behaviour::GOES_AWAY,
                      {"IF generator"},
                      {},
                      {"LO generator"},
                      "RF switched off on the IF generator (read back); the LO generator could "
                      "not be reached, RF state unknown (LO generator lo:5025 closed the link at "
                      "OUTP:STAT)"},
        SafeStateCase{"none_read_back",
                      Behaviour::SILENT,
                      Behaviour::LINK_CLOSED,
                      {},
                      {"IF generator"},
                      {"LO generator"},
                      "RF off sent to the IF generator, not confirmed (IF generator if:5025 did "
                      "not answer OUTP:STAT? within 5 s); the LO generator could not be reached, "
                      "RF state unknown (its link is closed)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Over TCP, RF off goes out at once even while the link still owes an answer: no
// resynchronisation is waited for first, so an instrument that is busy (or hung) still gets it.
TEST(SafeStateOverTcp, RfOffIsNotHeldBehindAnAnswerStillOwed) {
    ensure_core_application();
    ScriptedServer server;
    server.on("*IDN?", QByteArray("Koravel,TGX,1,1\n"));
    // SOUR1:FREQ:CW? is never answered: the link owes that answer.
    server.start();
    Generator generator;
    generator.set_timeout_ms(100);
    generator.open_tcp("127.0.0.1", server.port());
    EXPECT_THROW(generator.frequency_Hz(), InstrumentTimeout);
    generator.switch_off_now();
    // Waits for the message to arrive, bounded.
    for (int i = 0; i < 500 && server.received_lines().size() < 2; ++i) QThread::msleep(10);
    EXPECT_THAT(server.received_lines(), ElementsAre("SOUR1:FREQ:CW?", "OUTP:STAT 0"));
}

// The window's RF Off tries a generator its own link could not switch off over a second
// connection, where the instrument takes one: here the IF generator closed its link and then
// takes a new one. The LO generator has no address; an instrument in memory has no second
// connection (it would be another instrument).
TEST(SafeStateOverTcp, SecondConnectionSwitchesOffAGeneratorWhoseLinkWasLost) {
    ensure_core_application();
    ScriptedServer server;
    server.on("*IDN?", QByteArray("Koravel,TGX,1,1\n"));
    server.on("OUTP:STAT?", QByteArray("0\n"));
    server.start();
    Model model(server.port());
    model.set_connect_trace(false);
    ASSERT_TRUE(model.connect_if("127.0.0.1"));
    ASSERT_TRUE(server.close_client());
    // The closed link is seen as such before anything is sent on it.
    for (int i = 0; i < 500 && model.is_connected(BenchInstrument::IF); ++i) QThread::msleep(10);

    const SafeState first = make_bench_safe(model);
    ASSERT_THAT(first.rf_off, ::testing::IsEmpty());
    const SafeState safe = switch_off_over_second_links(model, first);
    EXPECT_THAT(safe.rf_off, ElementsAre("IF generator"));
    ASSERT_EQ(safe.not_reached.size(), 1u);
    EXPECT_EQ(safe.not_reached[0].first, "LO generator");
    EXPECT_EQ(server.connections(), 2);
    const auto lines = server.received_lines();
    EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                ElementsAre("OUTP:STAT 0", "OUTP:STAT?"));
}

TEST(SafeStateInMemory, NoSecondConnectionToASimulatedInstrument) {
    TempHome home;
    ScopedTransportFactory simulated(simulated::simulated_transport_factory());
    Model model;
    model.set_connect_trace(false);
    ASSERT_TRUE(model.connect_if("if-host"));
    model.if_instr()->close();
    const SafeState first = make_bench_safe(model);
    const SafeState safe = switch_off_over_second_links(model, first);
    EXPECT_THAT(safe.rf_off, ::testing::IsEmpty());
    EXPECT_EQ(safe.not_reached, first.not_reached);
}

}  // namespace
