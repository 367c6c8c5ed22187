#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "instrument/generic_instrument.h"
#include "number_text.h"
#include "support/bench_sim_process.h"
#include "support/fault_proxy.h"
#include "support/qt_app.h"
#include "support/scripted_server.h"
#include "xmu.h"

namespace {

using ::testing::ElementsAre;

class QtEnvironment : public ::testing::Environment {
    void SetUp() override { ensure_core_application(); }
};
const auto* const qt_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Short enough to keep the faults quick, long enough for a loaded machine's answers.
constexpr int kTimeoutMs = 300;

const std::string kGarbage = [] {
    std::string line = FaultProxy::garbage_line();
    line.pop_back();
    return line;
}();

// The exchanges every fault case runs with a generator of xmu-bench-sim through the proxy.
struct Step {
    bool query;
    std::string text;
};
const std::vector<Step> kSteps = {{true, "*IDN?"},
                                  {false, "SOUR1:FREQ:CW 2000000000 Hz"},
                                  {true, "SOUR1:FREQ:CW?"},
                                  {true, "*OPC?"}};

// "ok", "garbage" (the proxy's line was the answer), "timeout" or "lost" (any other link
// failure: the connection went).
std::string run_step(GenericInstrument& link, const Step& step) {
    try {
        if (!step.query) {
            link.write(step.text);
            return "ok";
        }
        const std::string answer = link.query(step.text);
        if (answer == kGarbage) return "garbage";
        if (step.text == "SOUR1:FREQ:CW?" && parse_double(answer) != 2e9)
            return "wrong answer " + answer;
        if (step.text == "*OPC?" && answer != "1") return "wrong answer " + answer;
        return "ok";
    } catch (const InstrumentTimeout&) {
        return "timeout";
    } catch (const InstrumentError&) {
        return "lost";
    }
}

double frequency_Hz(int port) {
    GenericInstrument direct;
    direct.open_tcp("127.0.0.1", port);
    return parse_double(direct.query("SOUR1:FREQ:CW?")).value_or(0.0);
}

struct FaultCase {
    const char* name;
    Fault fault;
    std::size_t index;  // of the message faulted
    int late_ms;
    std::string outcomes;  // of each step, in turn
    // The link's time-out once a step has failed (LATE: longer than the hold).
    int timeout_after_failure_ms;
    double frequency_Hz;  // the instrument's at the end: whether step 2 reached it
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class FaultCaseTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultCaseTest, TheLinkSeesTheFault) {
    const FaultCase& c = GetParam();
    BenchSimProcess bench;
    auto plan = std::make_shared<FaultPlan>();
    plan->arm(c.index, c.fault, c.late_ms);
    GenericInstrument link;  // outlives the proxy: it ends with connections open
    FaultProxy proxy(bench.if_port(), "if", plan);
    proxy.start();
    link.set_timeout_ms(kTimeoutMs);
    link.open_tcp("127.0.0.1", proxy.port());

    std::string outcomes;
    for (const Step& step : kSteps) {
        const std::string outcome = run_step(link, step);
        outcomes += (outcomes.empty() ? "" : " ") + outcome;
        if (outcome != "ok") link.set_timeout_ms(c.timeout_after_failure_ms);
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(plan->fired(), c.fault != Fault::NONE);
    EXPECT_EQ(frequency_Hz(bench.if_port()), c.frequency_Hz);
    if (c.fault == Fault::NONE) {
        // A clean run lists the exchanges to fault.
        std::vector<ProxiedMessage> expected;
        for (const Step& step : kSteps) expected.push_back({expected.size() + 1, "if", step.text});
        EXPECT_EQ(plan->messages(), expected);
    }
}

// 1 *IDN?, 2 SOUR1:FREQ:CW 2000000000 Hz, 3 SOUR1:FREQ:CW?, 4 *OPC?; the instrument starts at
// 1 GHz.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultCaseTest,
    ::testing::Values(
        FaultCase{"None", Fault::NONE, 0, 0, "ok ok ok ok", kTimeoutMs, 2e9},
        // The message goes out and reaches the instrument; the next exchange finds the
        // connection gone.
        FaultCase{"CloseAfterWrite", Fault::CLOSE_AFTER, 2, 0, "ok ok lost lost", kTimeoutMs, 2e9},
        FaultCase{"CloseAfterQuery", Fault::CLOSE_AFTER, 3, 0, "ok ok lost lost", kTimeoutMs, 2e9},
        // A hung instrument: from k on nothing reaches it (the frequency stays) and nothing is
        // answered, not even the link's resynchronising.
        FaultCase{"SilentFromFirst", Fault::SILENT, 1, 0, "timeout timeout timeout timeout",
                  kTimeoutMs, 1e9},
        FaultCase{"SilentFromWrite", Fault::SILENT, 2, 0, "ok ok timeout timeout", kTimeoutMs, 1e9},
        FaultCase{"GarbageForQuery", Fault::GARBAGE, 3, 0, "ok ok garbage ok", kTimeoutMs, 2e9},
        // The late answer is settled by the link's resynchronising; with a longer time-out the
        // link works on.
        FaultCase{"LateAnswers", Fault::LATE, 3, 2 * kTimeoutMs, "ok ok timeout ok",
                  10 * kTimeoutMs, 2e9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaultProxy, ProxiesShareOneNumberingAndOneFault) {
    ScriptedServer if_server, lo_server;
    if_server.on("*IDN?", QByteArray("IF,1\n"));
    if_server.on("*OPC?", QByteArray("1\n"));
    lo_server.on("*IDN?", QByteArray("LO,2\n"));
    lo_server.on("SOUR1:FREQ:CW?", QByteArray("3000000000\n"));
    if_server.start();
    lo_server.start();
    auto plan = std::make_shared<FaultPlan>();
    FaultProxy if_proxy(if_server.port(), "if", plan);
    FaultProxy lo_proxy(lo_server.port(), "lo", plan);
    if_proxy.start();
    lo_proxy.start();
    // The callback comes before the message is passed on: the instruments have had every
    // message before it and not it.
    std::mutex mutex;
    std::vector<std::string> calls;
    plan->set_on_message([&](std::size_t index) {
        const std::size_t before =
            if_server.received_lines().size() + lo_server.received_lines().size();
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::to_string(index) + " after " + std::to_string(before));
    });
    plan->arm(3, Fault::GARBAGE);

    GenericInstrument if_link, lo_link;
    if_link.set_timeout_ms(kTimeoutMs);
    lo_link.set_timeout_ms(kTimeoutMs);
    if_link.open_tcp("127.0.0.1", if_proxy.port());
    lo_link.open_tcp("127.0.0.1", lo_proxy.port());
    EXPECT_EQ(if_link.query("*IDN?"), "IF,1");
    EXPECT_EQ(lo_link.query("*IDN?"), "LO,2");
    EXPECT_EQ(lo_link.query("SOUR1:FREQ:CW?"), kGarbage);  // message 3, on the LO proxy
    EXPECT_EQ(if_link.query("*OPC?"), "1");

    EXPECT_THAT(
        plan->messages(),
        ElementsAre(ProxiedMessage{1, "if", "*IDN?"}, ProxiedMessage{2, "lo", "*IDN?"},
                    ProxiedMessage{3, "lo", "SOUR1:FREQ:CW?"}, ProxiedMessage{4, "if", "*OPC?"}));
    EXPECT_TRUE(plan->fired());
    // The query answered with garbage never reached the instrument.
    EXPECT_THAT(lo_server.received_lines(), ElementsAre("*IDN?"));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_THAT(calls, ElementsAre("1 after 0", "2 after 1", "3 after 2", "4 after 2"));

    plan->reset();
    EXPECT_EQ(plan->count(), 0u);
    EXPECT_FALSE(plan->fired());
    EXPECT_EQ(if_link.query("*IDN?"), "IF,1");
    EXPECT_THAT(plan->messages(), ElementsAre(ProxiedMessage{1, "if", "*IDN?"}));
}

TEST(FaultProxy, LineFeedInsideABlockDoesNotEndTheMessage) {
    BenchSimProcess bench;
    auto plan = std::make_shared<FaultPlan>();
    FaultProxy proxy(bench.xmu_port(), "xmu", plan);
    proxy.start();
    XMU xmu;
    xmu.set_timeout_ms(kTimeoutMs);
    xmu.open_tcp("127.0.0.1", proxy.port());
    // Sent in three pieces (text, block, line feed); the data holds line feeds and a block
    // header of its own.
    const QByteArray data("\nuser\n#15ab\ncal\n", 16);
    xmu.set_user_cal_data(data);
    EXPECT_EQ(xmu.user_cal_data(), data);  // the answer's block comes back whole too
    EXPECT_THAT(plan->messages(),
                ElementsAre(ProxiedMessage{1, "xmu", "CAL:DATA:USER #216" + data.toStdString()},
                            ProxiedMessage{2, "xmu", "CAL:DATA:USER?"}));
}

TEST(FaultProxy, ServesANewConnectionAfterClosingOne) {
    BenchSimProcess bench;
    auto plan = std::make_shared<FaultPlan>();
    FaultProxy proxy(bench.if_port(), "if", plan);
    proxy.start();
    plan->arm(1, Fault::CLOSE_AFTER);
    GenericInstrument link;
    link.set_timeout_ms(kTimeoutMs);
    link.open_tcp("127.0.0.1", proxy.port());
    link.write("SOUR1:FREQ:CW 3000000000 Hz");
    EXPECT_THROW(link.query("*OPC?"), InstrumentError);
    EXPECT_TRUE(plan->fired());

    // The program reconnects: the instrument has acted on the message whose answer was lost.
    link.open_tcp("127.0.0.1", proxy.port());
    EXPECT_EQ(parse_double(link.query("SOUR1:FREQ:CW?")).value_or(0.0), 3e9);
    // Nothing after the faulted message on the closed connection was taken as a message.
    EXPECT_THAT(plan->messages(),
                ElementsAre(ProxiedMessage{1, "if", "SOUR1:FREQ:CW 3000000000 Hz"},
                            ProxiedMessage{2, "if", "SOUR1:FREQ:CW?"}));
}

// Reads one line from `socket` within `timeout_ms`; no value when none comes.
std::optional<QByteArray> read_line(QTcpSocket& socket, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine()) {
        const int left = timeout_ms - static_cast<int>(timer.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left)) return std::nullopt;
    }
    return socket.readLine();
}

TEST(FaultProxy, SilentConnectionStaysOpenWhileASecondOneIsServed) {
    BenchSimProcess bench;
    auto plan = std::make_shared<FaultPlan>();
    FaultProxy proxy(bench.if_port(), "if", plan);
    proxy.start();
    plan->arm(1, Fault::SILENT);
    // Neither the query nor the command after it reaches the instrument.
    QTcpSocket hung;
    hung.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(proxy.port()));
    ASSERT_TRUE(hung.waitForConnected(5000));
    hung.write("*IDN?\nOUTP:STAT 1\n");
    ASSERT_TRUE(hung.waitForBytesWritten(5000));
    ASSERT_TRUE(plan->wait_for_count(2, 5000));

    GenericInstrument second;
    second.set_timeout_ms(kTimeoutMs);
    second.open_tcp("127.0.0.1", proxy.port());
    EXPECT_EQ(second.query("OUTP:STAT?"), "0");
    EXPECT_FALSE(hung.waitForReadyRead(0));
    EXPECT_EQ(hung.state(), QAbstractSocket::ConnectedState);
}

TEST(FaultProxy, GarbageAfterACommandComesUnasked) {
    BenchSimProcess bench;
    auto plan = std::make_shared<FaultPlan>();
    FaultProxy proxy(bench.if_port(), "if", plan);
    proxy.start();
    plan->arm(1, Fault::GARBAGE);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(proxy.port()));
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("SOUR1:FREQ:CW 3000000000 Hz\n");
    EXPECT_EQ(read_line(client, 5000), QByteArray(FaultProxy::garbage_line()));
    // The command went on to the instrument.
    client.write("SOUR1:FREQ:CW?\n");
    const auto answer = read_line(client, 5000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(parse_double(answer->trimmed().toStdString()).value_or(0.0), 3e9);
}

}  // namespace
