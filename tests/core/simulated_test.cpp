/*
 * Tests the simulated instruments that replace real links: generator and converter start values,
 * stored writes and presets, time-outs after closing, identity and temperatures taken from the
 * shared converter parameters, aux outputs and unknown commands. It also tests the recording
 * bench, which logs each message sent, prefixed by the link's address, and the SCPI message
 * splitter, which must frame a stream the same however its bytes are chunked. The SimulatedBench
 * fixture installs the simulated transports with replace_all. Its members put the previous
 * transport factory and the global converter parameters back when each test ends, so one test's
 * changes never reach the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "errors.h"
#include "generator.h"
#include "instrument/transport_factory.h"
#include "resources.h"
#include "simulated/parameters.h"
#include "simulated/recording_transport.h"
#include "simulated/scpi_message.h"
#include "simulated/simulated_transport.h"
#include "support/temp_home.h"
#include "xmu.h"

namespace {

// The simulated bench installed the way start-up does it; factory and parameters are put back
// afterwards.
class SimulatedBench : public ::testing::Test {
  protected:
    // Members are initialised before this body runs, so restore_ has already captured the real
    // factory and saved_parameters_ holds a copy of the parameters before replace_all swaps in the
    // simulation.
    SimulatedBench() : saved_parameters_(simulated::xmu_parameters()) { simulated::replace_all(); }
    // Undoes any test's edits to the global parameters, such as serial_no, ambient_temp_C or
    // factory_cal, which later links would otherwise read.
    ~SimulatedBench() override { simulated::xmu_parameters() = saved_parameters_; }

    // Builds any link type and opens it on port 5025; the default address matches the kConverter
    // and kGenerator message prefixes below.
    template <typename Link>
    std::unique_ptr<Link> open(const std::string& address = "192.0.2.1") {
        auto link = std::make_unique<Link>();
        link->open_tcp(address, 5025);
        return link;
    }

    TempHome home;
    // Destroyed after saved_parameters_ and before home, putting back the factory that was current
    // when the fixture was built.
    ScopedTransportFactory restore_{transport_factory()};
    simulated::XmuParameters saved_parameters_;
};

// Whether `call` ends with a time-out of exactly this text.
::testing::AssertionResult times_out(const std::function<void()>& call, const std::string& text) {
    try {
        call();
    } catch (const InstrumentTimeout& e) {
        if (e.what() == text) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "time-out '" << e.what() << "'";
    }
    return ::testing::AssertionFailure() << "no failure";
}

// The prefix of every time-out message from a link opened at the default address and port.
const std::string kConverter = "simulated converter 192.0.2.1:5025: ";
const std::string kGenerator = "simulated generator 192.0.2.1:5025: ";

// The start values are fixed in the simulation; the peak level reads 3 dB above the set level (-10
// gives -7).
TEST_F(SimulatedBench, GeneratorStartsFromStartValues) {
    auto g = open<Generator>();
    EXPECT_TRUE(g->connected());
    EXPECT_TRUE(g->is_koravel());
    EXPECT_EQ(g->id_string(), "Koravel,TGX200,123,456");
    EXPECT_NE(g->options_string().find("Q705"), std::string::npos);
    EXPECT_EQ(g->frequency_Hz(), 1000000000.0);
    EXPECT_EQ(g->power_dBm(), -10.0);
    EXPECT_EQ(g->pep_dBm(), -7.0);
    EXPECT_FALSE(g->on());
    EXPECT_FALSE(g->modulation());
    EXPECT_FALSE(g->iq_swap());
    EXPECT_TRUE(g->adjust_iq_modulator_current_frequency());
}

// The stored values survive preset() and a 5000 ms pause; the peak level again follows the level
// plus 3 dB, so 5 gives 8.
TEST_F(SimulatedBench, GeneratorStoresWritesAndPresetKeepsThem) {
    auto g = open<Generator>();
    g->set_power_dBm(5.0);
    g->set_frequency_Hz(4.5e9);
    g->set_on(true);
    g->set_modulation(true);
    g->set_iq_swap(true);
    g->preset();
    g->pause(5000);
    EXPECT_EQ(g->power_dBm(), 5.0);
    EXPECT_EQ(g->pep_dBm(), 8.0);
    EXPECT_EQ(g->frequency_Hz(), 4.5e9);
    EXPECT_TRUE(g->on());
    EXPECT_TRUE(g->modulation());
    EXPECT_TRUE(g->iq_swap());
    // The level is also accepted as a Number built from an integer, and it reads back as the same
    // double.
    g->set_power_dBm(Number::integer(-3));
    EXPECT_EQ(g->power_dBm(), -3.0);
    EXPECT_TRUE(g->errors().empty());
}

// The debug mode's instruments take every value as given and keep it on a preset; ranges,
// known bands and the reset are what xmu-bench-sim adds for its clients. They read the same
// SCPI forms.
TEST_F(SimulatedBench, DebugInstrumentsTakeValuesAsGivenInAnyForm) {
    auto g = open<Generator>();
    auto x = open<XMU>();
    g->set_frequency_Hz(1e12);
    g->set_power_dBm(60.0);
    x->set_band("BAND9");
    x->set_gain_state("MID");
    g->preset();
    x->preset();
    EXPECT_EQ(g->frequency_Hz(), 1e12);
    EXPECT_EQ(g->power_dBm(), 60.0);
    EXPECT_EQ(x->band(), "BAND9");
    EXPECT_EQ(x->gain_state(), "MID");
    // Two commands joined by ";:" in short forms and with a unit are parsed like the long forms,
    // and a joined query answers both parts, separated by ";".
    g->write("freq 2 GHz;:OUTP ON");
    EXPECT_EQ(g->query("SOURce1:FREQuency:CW?;:OUTPut:STATe?"), "2000000000.0;1");
    EXPECT_TRUE(g->errors().empty());
    EXPECT_TRUE(x->errors().empty());
}

// The state belongs to each link: closing and opening again brings back the start values, not the
// last ones written.
TEST_F(SimulatedBench, NewLinkStartsAfresh) {
    auto g = open<Generator>();
    g->set_frequency_Hz(2e9);
    auto x = open<XMU>();
    x->set_band("BAND4");
    x->set_gain_state("HI");
    g->close();
    x->close();
    g = open<Generator>();
    x = open<XMU>();
    EXPECT_EQ(g->frequency_Hz(), 1e9);
    EXPECT_EQ(x->band(), "BAND1");
    EXPECT_EQ(x->gain_state(), "LO");
}

// After close() every command, query or write, fails as "not sent" rather than "no answer". The
// factory data set in the parameters before opening is still returned afterwards.
TEST_F(SimulatedBench, ClosedLinkTimesOutButFactoryDataStayReadable) {
    simulated::xmu_parameters().factory_cal = QByteArray("cal\ndata", 8);
    auto x = open<XMU>();
    auto g = open<Generator>();
    x->close();
    g->close();
    EXPECT_FALSE(x->connected());
    EXPECT_TRUE(
        times_out([&] { x->band(); }, kConverter + "SOUR:FREQ:CHAN? not sent within 5000 ms"));
    EXPECT_TRUE(times_out([&] { x->set_band("BAND2"); },
                          kConverter + "SOUR:FREQ:CHAN BAND2 not sent within 5000 ms"));
    EXPECT_TRUE(times_out([&] { x->serial_no(); }, kConverter + "*IDN? not sent within 5000 ms"));
    EXPECT_TRUE(times_out([&] { x->ambient_temperature_C(); },
                          kConverter + "MEAS:TEMP3? not sent within 5000 ms"));
    EXPECT_TRUE(times_out([&] { x->preset(); }, kConverter + "*RST not sent within 5000 ms"));
    EXPECT_TRUE(times_out([&] { g->frequency_Hz(); },
                          kGenerator + "SOUR1:FREQ:CW? not sent within 5000 ms"));
    EXPECT_TRUE(
        times_out([&] { g->set_on(true); }, kGenerator + "OUTP:STAT 1 not sent within 5000 ms"));
    EXPECT_EQ(x->factory_cal_data(), QByteArray("cal\ndata", 8));
}

// The identity is fixed when the link is created: changing serial_no later affects only links
// opened after the change.
TEST_F(SimulatedBench, ConverterIdentityFromParametersAtCreation) {
    simulated::xmu_parameters().serial_no = 101021;
    auto x = open<XMU>();
    EXPECT_EQ(x->id_string(), "Koravel,XMU100A,101021,TamroV1.0.10");
    EXPECT_EQ(x->serial_no(), "101021");
    EXPECT_EQ(x->model(), "XMU100A");
    EXPECT_EQ(x->firmware_version(), "TamroV1.0.10");
    simulated::xmu_parameters().serial_no = 101030;
    EXPECT_EQ(x->serial_no(), "101021");
    EXPECT_EQ(open<XMU>()->serial_no(), "101030");
}

// Unlike the identity, the temperatures are read from the parameters at each query, so a change
// shows at once on an open link.
TEST_F(SimulatedBench, TemperaturesFollowParametersAtEveryReading) {
    auto x = open<XMU>();
    EXPECT_EQ(x->ambient_temperature_C(), 25.0);
    EXPECT_EQ(x->input_module_temperature_C(), 27.0);
    EXPECT_EQ(x->output_module_temperature_C(), 30.0);
    simulated::xmu_parameters().ambient_temp_C = -4.25;
    EXPECT_EQ(x->ambient_temperature_C(), -4.25);
}

TEST_F(SimulatedBench, CalibrationDataDefaultsToShippedFilesAndCanBeEmpty) {
    QByteArray shipped;
    // If the resource is missing, shipped stays empty, so the comparison checks the default
    // against whatever the build contains.
    try {
        shipped = read_resource(":/simulated/factory_cal.txt");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(simulated::default_xmu_parameters().factory_cal, shipped);
    simulated::xmu_parameters().factory_cal.clear();
    auto x = open<XMU>();
    EXPECT_EQ(x->factory_cal_data(), QByteArray());
    // A block with an embedded NUL and a line feed must round trip; the band query after it shows
    // that the framing of the link stayed in step.
    x->set_user_cal_data(QByteArray("u\0\n", 3));
    EXPECT_EQ(x->user_cal_data(), QByteArray("u\0\n", 3));
    EXPECT_EQ(x->band(), "BAND1");  // the link is in step after the blocks
}

TEST_F(SimulatedBench, BandAndGainStateStoredUnchanged) {
    auto x = open<XMU>();
    x->set_band(" band2");
    x->set_gain_state("hi");
    EXPECT_EQ(x->query("SOUR:FREQ:CHAN?"), " band2");
    EXPECT_EQ(x->gain_state(), "hi");
}

// Twelve digits, one for each output; a shorter pattern sets the leading digits and leaves the
// rest as they were, so "1" after "0011" gives 1011 followed by zeros.
TEST_F(SimulatedBench, AuxOutputsAreNumberedOutputs) {
    auto x = open<XMU>();
    EXPECT_EQ(x->aux_out(), "0b000000000000");  // one digit per output from the start
    x->set_aux_out("0b0011");
    EXPECT_EQ(x->aux_out(), "0b001100000000");
    x->set_aux_out("1");
    EXPECT_EQ(x->aux_out(), "0b101100000000");
    // A pattern with thirteen digits is refused with SCPI error -222, and the read-back shows all
    // outputs at zero.
    x->set_aux_out("0000000000001");  // a 13th output does not exist
    EXPECT_EQ(x->aux_out(), "0b000000000000");
    EXPECT_EQ(x->errors(), std::vector<std::string>{"-222,\"Data out of range\""});
}

// The simulation does not know this query, so it sends no reply and the link times out with "no
// answer". Error -113 is queued and clear_status() empties the queue.
TEST_F(SimulatedBench, UnknownCommandGetsNoAnswerAndAnError) {
    auto g = open<Generator>();
    EXPECT_TRUE(
        times_out([&] { g->absolute_level_correction(); },
                  kGenerator + "no answer to SOUR1:CORR:FRES:RF:USER:ALEV:VALUE? within 5000 ms"));
    EXPECT_EQ(g->errors(), std::vector<std::string>{"-113,\"Undefined header\""});
    g->clear_status();
    EXPECT_TRUE(g->errors().empty());
}

// A GenericInstrument keeps the real TCP transport, so opening port 1 on the local host throws
// instead of reaching a simulation.
TEST_F(SimulatedBench, PlainLinksAreNotReplaced) {
    GenericInstrument plain;
    plain.set_timeout_ms(2000);
    EXPECT_THROW(plain.open_tcp("127.0.0.1", 1), InstrumentError);
    EXPECT_FALSE(plain.connected());
}

// Every link's messages land in one log in the order they were sent, each prefixed by the address
// it was opened with. Queries appear too (on() sends OUTP:STAT?), and the last event is the
// simulated reply "0\n".
TEST(RecordedBench, RecordsEveryLinkInOrder) {
    TempHome home;
    RecordedSimulatedBench bench;
    Generator if_gen, lo_gen;
    XMU xmu;
    if_gen.open_tcp("if", 5025);
    lo_gen.open_tcp("lo", 5025);
    xmu.open_tcp("xmu", 5025);
    lo_gen.set_frequency_Hz(5e9);
    if_gen.set_power_dBm(-16.5);
    xmu.set_band("BAND1");
    xmu.set_factory_cal_data("ab");
    if_gen.on();
    // "#12ab" is the binary block form: "#", one length digit "2", then the two data bytes.
    EXPECT_EQ(bench.record()->sent_messages(),
              (std::vector<std::string>{
                  "lo: SOUR1:FREQ:CW 5000000000.0 Hz", "if: SOUR1:POW:LEV:IMM:AMPL -16.5 dBm",
                  "xmu: SOUR:FREQ:CHAN BAND1", "xmu: CAL:DATA:FACT #12ab", "if: OUTP:STAT?"}));
    EXPECT_EQ(bench.record()->sent_messages("if"),
              (std::vector<std::string>{"SOUR1:POW:LEV:IMM:AMPL -16.5 dBm", "OUTP:STAT?"}));
    EXPECT_EQ(bench.record()->events().back().bytes, "0\n");
}

class MessageSplitterTest : public ::testing::TestWithParam<int> {
  protected:
    // The stream's messages, its bytes arriving GetParam() at a time.
    static std::vector<simulated::ScpiMessage> messages_of(const QByteArray& stream) {
        simulated::MessageSplitter splitter;
        std::vector<simulated::ScpiMessage> messages;
        // The splitter is drained after each chunk, so a message split across chunks must be held
        // back until it is complete.
        for (int at = 0; at < stream.size(); at += GetParam()) {
            splitter.append(stream.mid(at, GetParam()));
            while (auto m = splitter.next()) messages.push_back(*m);
        }
        return messages;
    }
};

TEST_P(MessageSplitterTest, SameMessagesHoweverBytesArrive) {
    // Block worked example: "#211" means two length digits, "11", then eleven raw bytes
    // "a\nb\n\n#15xy\n". The line feeds and the "#1" inside the block are data, and the line feed
    // after the block ends the message. "#10" is a block of zero bytes.
    const QByteArray stream(
        "*IDN?\nSOUR:FREQ:CHAN  band 2 \r\nCAL:DATA:FACT #211a\nb\n\n#15xy\n\nMMEM:DATA 'x',#10\n"
        // A "#" and a digit within quoted strings (a doubled quote is one within the string).
        "DISP:TEXT \"run #25 \"\"#1\"\"\",'#9';*OPC\n");
    const auto messages = messages_of(stream);
    // Five messages: the line feeds inside the block start no message, and the quoted "#" digits
    // start no block.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].header, "*IDN?");
    EXPECT_TRUE(messages[0].is_query());
    EXPECT_EQ(messages[1].header, "SOUR:FREQ:CHAN");
    EXPECT_EQ(messages[1].argument, " band 2 ");
    EXPECT_EQ(messages[2].header, "CAL:DATA:FACT");
    EXPECT_EQ(messages[2].block, QByteArray("a\nb\n\n#15xy\n"));
    EXPECT_EQ(messages[3].argument, "'x',");
    EXPECT_EQ(messages[3].block, QByteArray());
    EXPECT_EQ(messages[4].argument, "\"run #25 \"\"#1\"\"\",'#9';*OPC");
    EXPECT_FALSE(messages[4].block);
    EXPECT_FALSE(messages[4].malformed);
}

// A message that cannot be framed is dropped to its own line feed, and what follows reads the
// same whether it came with it or after it.
TEST_P(MessageSplitterTest, AMalformedMessageDropsOnlyItself) {
    // "#0abc" and the stray "#1" followed by a quote cannot be framed. Each is reported as one
    // malformed message that ends at its line feed, and the queries after them parse normally.
    const auto messages = messages_of("CAL:DATA:FACT #0abc\n*IDN?\nDISP:TEXT b#1\"\n*OPC?\n");
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_TRUE(messages[0].malformed);
    EXPECT_EQ(messages[1].header, "*IDN?");
    EXPECT_TRUE(messages[2].malformed);
    EXPECT_EQ(messages[3].header, "*OPC?");
}

// Chunk sizes of 1 to 1000 bytes, the last larger than either test stream, so each stream is also
// fed in one piece.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, MessageSplitterTest, ::testing::Values(1, 2, 3, 7, 1000));

TEST(MessageSplitter, BadBlockHeaderDropsInputAsMalformed) {
    // The second header announces 999999999 bytes. Like "#0", it is reported as malformed at once
    // instead of waiting for the data, and the next message still parses.
    for (const char* bytes : {"CAL:DATA:FACT #0abc\n", "CAL:DATA:FACT #9999999999\n"}) {
        simulated::MessageSplitter splitter;
        splitter.append(bytes);
        const auto message = splitter.next();
        ASSERT_TRUE(message) << bytes;
        EXPECT_TRUE(message->malformed);
        splitter.append("*IDN?\n");
        EXPECT_EQ(splitter.next()->header, "*IDN?");
    }
}

}  // namespace
