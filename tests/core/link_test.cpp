/*
 * Tests for an instrument link: text queries, length-prefixed binary blocks, time-outs, lost
 * connections, host-name resolution and the per-link log file. Most cases use the LinkTest
 * fixture, which pairs a GenericInstrument with a ScriptedServer on loopback TCP and a temporary
 * home folder for logs. A test scripts the server's answers with on(), connects, drives the link,
 * and then checks the values, the exception type and text, the bytes the server received, or the
 * log. Answers given to on() for one command are used in the order given, and the last one
 * repeats, as the error-queue cases show. Resolver cases swap in a ScopedHostResolver seam instead
 * of the server.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "errors.h"
#include "instrument/generic_instrument.h"
#include "instrument/link_log.h"
#include "instrument/tcp_transport.h"
#include "paths.h"
#include "support/gated_resolver.h"
#include "support/qt_app.h"
#include "support/refusing_port.h"
#include "support/scripted_server.h"
#include "support/scripted_transport.h"
#include "support/temp_home.h"
#include "support/within.h"

namespace {

// Registered once with GoogleTest, so a core application exists before any test makes Qt objects.
class QtEnvironment : public ::testing::Environment {
    void SetUp() override { ensure_core_application(); }
};
// GoogleTest takes ownership of the environment; the pointer is kept only so the registration runs
// during static initialisation.
const auto* const qt_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Asks `condition` again and again until it holds or `timeout_ms` pass; its last answer.
bool eventually(const std::function<bool()>& condition, int timeout_ms = 5000) {
    // The condition is always asked at least once, even when timeout_ms is zero, because it is
    // checked before the clock.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (condition()) return true;
        if (timer.elapsed() > timeout_ms) return false;
        // Polls every millisecond; the caller's thread sleeps, so it runs no events of its own
        // while it waits.
        QThread::msleep(1);
    }
}

// A link over loopback TCP to a scripted server. Cases that expect a time-out give a short one;
// the others a long one, which costs nothing when the answers come.
class LinkTest : public ::testing::Test {
  protected:
    ::testing::AssertionResult connect(int timeout_ms = 2000) {
        // Returns an AssertionResult, not a bool, so that ASSERT_TRUE(connect()) reports the port
        // that failed.
        server.start();
        link.set_timeout_ms(timeout_ms);
        // A refused or failed open may throw instead of returning, and that also fails the test.
        link.open_tcp("127.0.0.1", server.port());
        if (!link.connected())
            return ::testing::AssertionFailure() << "link to port " << server.port() << " is down";
        return ::testing::AssertionSuccess();
    }
    std::string peer() const { return "127.0.0.1:" + std::to_string(server.port()); }
    QByteArray log_text(const char* name) const {
        QFile log(QDir(log_dir()).filePath(QString::fromLatin1(name)));
        // A missing log gives "<no log>", so contains() checks fail and print something readable.
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray("<no log>");
    }

    // Members are destroyed in reverse order: the link closes first, then the server stops, and
    // the temporary home goes last, after the log file is closed.
    TempHome home;
    ScriptedServer server;
    GenericInstrument link;
};

// Builds size bytes that vary with the index, from the index times a constant shifted right by
// three.
QByteArray patterned_bytes(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) >> 3);
    // Line feeds and block-like text inside the data must never end or restart the read.
    data.replace(1000, 8, "\n#15ab\n\n");
    return data;
}

// Definite-length block: '#', the number of length digits, the length, then the data. For 10 bytes
// this is "#210" followed by the data. For 1500000 bytes it is "#71500000" followed by the data.
QByteArray as_block(const QByteArray& data) {
    return "#" + QByteArray::number(QByteArray::number(data.size()).size()) +
           QByteArray::number(data.size()) + data;
}

TEST_F(LinkTest, LargeBlockArrivingInSmallPiecesIsReadExactly) {
    const QByteArray data = patterned_bytes(1500000);
    // The 1500010 bytes of header, data and line feed go out in pieces of 1400, which makes 1072
    // pieces, the last one 610 bytes.
    server.on("CAL:DATA:FACT?", Reply{as_block(data) + "\n", 1400});
    server.on("*IDN?", "Koravel,XMU100A,1,2\n");
    ASSERT_TRUE(connect());
    link.write("CAL:DATA:FACT?");
    const auto [count, bytes] = link.read_block_data();
    EXPECT_EQ(count, 1500000u);
    EXPECT_TRUE(bytes == data);
    // The line feed after the block is not taken for the next answer.
    EXPECT_EQ(link.query("*IDN?"), "Koravel,XMU100A,1,2");
}

TEST_F(LinkTest, BlockTimeOutRunsFromTheLastByte) {
    // 31 pieces 40 ms apart take three times the 400 ms time-out, yet never pause that long.
    const QByteArray data = patterned_bytes(3000);
    // The header "#43000", 3000 data bytes and a line feed make 3007 bytes, which in pieces of 100
    // gives the comment's 31.
    server.on("DATA?", Reply{as_block(data) + "\n", 100, 40});
    ASSERT_TRUE(connect(400));
    link.write("DATA?");
    EXPECT_TRUE(link.read_block_data().second == data);
}

TEST_F(LinkTest, EmptyBlockAndTerminatorArrivingLate) {
    // "#10" announces one length digit and a length of 0. Its line feed arrives only as the first
    // byte of the next answer.
    server.on("EMPTY?", "#10");
    server.on("*IDN?", Reply{"\nid\n"});
    ASSERT_TRUE(connect());
    link.write("EMPTY?");
    EXPECT_EQ(link.read_block_data().first, 0u);
    // Getting "id" shows the leading line feed was taken as the end of the empty block, not as an
    // empty answer to *IDN?.
    EXPECT_EQ(link.query("*IDN?"), "id");
}

// One malformed block header: the server's whole answer, and a piece its error text must contain.
struct BadBlockCase {
    const char* name;
    const char* answer;
    const char* message_part;
};

class BadBlockTest : public LinkTest, public ::testing::WithParamInterface<BadBlockCase> {};

TEST_P(BadBlockTest, FailsClearlyAndLinkStaysUsable) {
    server.on("DATA?", GetParam().answer);
    server.on("*IDN?", "id\n");
    ASSERT_TRUE(connect());
    link.write("DATA?");
    try {
        link.read_block_data();
        FAIL() << "no failure";
    } catch (const BlockFormatError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos)
            << e.what();
    }
    // Waits until the server has sent the bad answer, so its tail is surely in the link's input
    // when the next query goes out.
    ASSERT_TRUE(server.wait_for_replies(1));
    EXPECT_EQ(link.query("*IDN?"), "id");
}

// "#a5" has no digit count; "#2x5" promises two digits but gets "x5". "#9999999999" announces nine
// digits of length. "#867108865" announces eight digits, a length the case name marks as just past
// the link's limit.
INSTANTIATE_TEST_SUITE_P(
    Headers, BadBlockTest,
    ::testing::Values(BadBlockCase{"no_hash", "12345\n", "expected '#'"},
                      BadBlockCase{"junk_before_hash", " #15hello\n", "expected '#'"},
                      BadBlockCase{"indefinite", "#0hello\n", "indefinite"},
                      BadBlockCase{"letter_count", "#a5hello\n", "malformed"},
                      BadBlockCase{"letter_length", "#2x5hello\n", "not a decimal"},
                      BadBlockCase{"oversized", "#9999999999\n", "larger than"},
                      BadBlockCase{"just_over_bound", "#867108865\n", "larger than"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, BlockCutShortByClosingPeerIsLostWithCount) {
    // The header promises 10 bytes, only "abc" is sent, and the fourth field makes the server
    // close afterwards.
    server.on("DATA?", Reply{"#210abc", 0, 0, true});
    ASSERT_TRUE(connect());
    link.write("DATA?");
    ASSERT_TRUE(server.wait_for_replies(1));
    try {
        link.read_block_data();
        FAIL() << "no failure";
    } catch (const InstrumentTimeout& e) {
        FAIL() << "a closed peer taken for a time-out: " << e.what();
    } catch (const InstrumentConnectionLost& e) {
        EXPECT_NE(std::string(e.what()).find("incomplete: 3 of 10 bytes"), std::string::npos)
            << e.what();
    }
    // A lost connection leaves the link closed, whereas the silent case below leaves it open.
    EXPECT_FALSE(link.connected());
}

TEST_F(LinkTest, BlockCutShortBySilenceTimesOutWithCount) {
    server.on("DATA?", "#210abc");
    // The same three of ten bytes, but the server stays open, so the 100 ms time-out ends the
    // read.
    ASSERT_TRUE(connect(100));
    link.write("DATA?");
    ASSERT_TRUE(server.wait_for_replies(1));
    try {
        link.read_block_data();
        FAIL() << "no failure";
    } catch (const InstrumentTimeout& e) {
        EXPECT_NE(std::string(e.what()).find("incomplete: 3 of 10 bytes"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(link.connected());
}

TEST_F(LinkTest, MissingAnswerTimesOutAndLateAnswerIsDiscarded) {
    // The answer comes only once the query has timed out and the test lets it go.
    server.on("*IDN?", "Koravel,TGX200,123,456\n");
    // The fifth field tags the reply "late"; it is held until server.release("late").
    server.on("SLOW?", Reply{"late\n", 0, 0, false, "late"});
    server.on("NEXT?", "next\n");
    ASSERT_TRUE(connect(100));
    link.open_log("if.log");
    // Asking the identity first gives the link an *IDN? answer it can resynchronise against.
    link.id_string();
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(link.query("SLOW?"), InstrumentTimeout);
    EXPECT_LT(timer.elapsed(), 2000);  // the link's 100 ms, not the default 5 s
    EXPECT_TRUE(link.connected());
    server.release("late");
    // Two replies: the identity and the held late answer, so the late bytes have arrived before
    // NEXT? is sent.
    ASSERT_TRUE(server.wait_for_replies(2));
    EXPECT_EQ(link.query("NEXT?"), "next");
    const QByteArray text = log_text("if.log");
    // The log writes the discarded answer with its line feed as the two characters "\n".
    EXPECT_TRUE(text.contains("discarded late answer: late\\n")) << text.toStdString();
}

// A query whose answer comes only after the link has given up on it and sent its next
// message; `late` is what it then answers (nothing: it never does). The instrument answers in
// order, as real ones do.
struct LateAnswerCase {
    // Each case's name becomes its test name through the INSTANTIATE lambda.
    const char* name;
    const char* slow;  // the query that times out
    std::optional<QByteArray> late;
    bool identity_known;  // the link asked *IDN? before (the program always does on connect)
};

class LateAnswerTest : public LinkTest, public ::testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateAnswerTest, IsNeverTakenForALaterAnswer) {
    const LateAnswerCase& c = GetParam();
    server.on("*IDN?", "Koravel,TGX200,123,456\n");
    server.on("*OPC?", "1\n");
    // Without a late answer the slow query gets no script, and the server never answers it.
    if (c.late) server.on(c.slow, Reply{*c.late + "\n", 0, 0, false, "", 1});
    // When the slow query is *IDN? itself, this third answer serves the later identity queries;
    // the first is for id_string and the second is the delayed one.
    if (std::string(c.slow) == "*IDN?") server.on("*IDN?", "Koravel,TGX200,123,456\n");
    server.on("SYST:ERR?", "0,\"No error\"\n");
    server.on("OUTP:STAT?", "1\n");
    ASSERT_TRUE(connect(300));
    if (c.identity_known) {
        EXPECT_EQ(link.id_string(), "Koravel,TGX200,123,456");
    }
    // A 300 ms time-out keeps each case short, since the slow query always times out.
    EXPECT_THROW(link.query(c.slow), InstrumentTimeout);
    EXPECT_EQ(link.query("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(link.query("OUTP:STAT?"), "1");
    EXPECT_EQ(link.query("*IDN?"), "Koravel,TGX200,123,456");
    // One message in between to settle what was owed; none after that.
    const std::vector<std::string> lines = server.received_lines();
    // At least five lines: the slow query, one message to resynchronise, and the three queries
    // checked above.
    ASSERT_GE(lines.size(), 5u);
    // Counting from the end skips the *IDN? that id_string may or may not have sent first.
    EXPECT_EQ(lines[lines.size() - 5], c.slow);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"SYST:ERR?", "OUTP:STAT?", "*IDN?"}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LateAnswerTest,
    ::testing::Values(
        LateAnswerCase{"value", "SOUR1:POW:PEP?", QByteArray("-7.25"), true},
        LateAnswerCase{"one", "OUTP:STAT?", QByteArray("1"), true},
        LateAnswerCase{"error_entry_look_alike", "SOUR1:POW:PEP?", QByteArray("0,\"No error\""),
                       true},
        LateAnswerCase{"never", "SOUR1:POW:PEP?", std::nullopt, true},
        LateAnswerCase{"identity", "*IDN?", QByteArray("Koravel,TGX200,123,456"), true},
        LateAnswerCase{"value_identity_unknown", "SOUR1:POW:PEP?", QByteArray("-7.25"), false},
        LateAnswerCase{"one_identity_unknown", "OUTP:STAT?", QByteArray("1"), false},
        LateAnswerCase{"never_identity_unknown", "SOUR1:POW:PEP?", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, ResynchronisingCostsOneRoundTripWhenTheIdentityIsKnown) {
    // The answer that never comes is not waited for a second time.
    server.on("*IDN?", "Koravel,TGX200,123,456\n");
    server.on("NEXT?", "next\n");
    // The 1500 ms time-out is longer than the 1000 ms bound below, so a second wait for the lost
    // answer would fail the check.
    ASSERT_TRUE(connect(1500));
    link.id_string();
    EXPECT_THROW(link.query("SOUR1:POW:PEP?"), InstrumentTimeout);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(link.query("NEXT?"), "next");
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(LinkTest, UnansweredResynchronisationFailsAndIsTriedAgain) {
    // The first *IDN? script answers id_string at once; the second, tagged "idn", answers the
    // first resynchronisation only when released.
    server.on("*IDN?", Reply{"Koravel,TGX200,123,456\n"});
    server.on("*IDN?", Reply{"Koravel,TGX200,123,456\n", 0, 0, false, "idn"});
    server.on("NEXT?", "next\n");
    ASSERT_TRUE(connect(150));
    link.id_string();
    // SLOW? has no script and never gets an answer.
    EXPECT_THROW(link.query("SLOW?"), InstrumentTimeout);
    try {
        // NEXT? first makes the link resynchronise with *IDN?, whose answer is held, so the
        // failure names *IDN?, not NEXT?.
        link.query("NEXT?");
        FAIL() << "no failure";
    } catch (const InstrumentTimeout& e) {
        EXPECT_NE(std::string(e.what()).find("no answer to *IDN?"), std::string::npos) << e.what();
    }
    // Both held identities come; the second resynchronisation takes the last of them.
    server.release("idn");
    ASSERT_TRUE(server.wait_for_replies(2));
    EXPECT_EQ(link.query("NEXT?"), "next");
    // The second NEXT? shows that no stray identity is left to be taken for a later answer.
    EXPECT_EQ(link.query("NEXT?"), "next");
}

TEST_F(LinkTest, RestOfAFailedBlockIsDroppedBeforeTheNextQuery) {
    // A length header that is no number, then calibration text still coming in pieces.
    QByteArray rest;
    // Forty groups of calibration-like lines that contain line feeds, '*' and '!', none of them a
    // block header.
    for (int i = 1; i <= 40; ++i) rest += "!*" + QByteArray::number(i) + "\n!25.0\n!BAND1\n!HI\n";
    rest += "\n";
    // "#3abc" promises three length digits but gets letters. The rest arrives in 64-byte pieces 2
    // ms apart, after the format error has been raised.
    server.on("CAL:DATA:FACT?", Reply{"#3abc" + rest, 64, 2});
    server.on("*IDN?", "Koravel,XMU100A,101026,TamroV1.0.10\n");
    ASSERT_TRUE(connect(2000));
    link.open_log("xmu.log");
    link.write("CAL:DATA:FACT?");
    // The header fails at once, long before the rest has arrived.
    EXPECT_THROW(link.read_block_data(), BlockFormatError);
    EXPECT_EQ(link.query("*IDN?"), "Koravel,XMU100A,101026,TamroV1.0.10");
    const QByteArray text = log_text("xmu.log");
    // The log counts every byte of the rest, so all of it, the late pieces included, was dropped
    // before *IDN?.
    EXPECT_TRUE(text.contains("discarded " + QByteArray::number(rest.size()) +
                              " bytes left of a failed block"))
        << text.toStdString();
}

// The text of a time-out, with "{peer}" standing for the link's address and port.
struct TimeOutCase {
    const char* name;
    // Does the work that must time out; the server is passed for cases that must wait on it.
    std::function<void(GenericInstrument&, ScriptedServer&)> call;
    const char* message;
};

class TimeOutMessageTest : public LinkTest, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(TimeOutMessageTest, NamesLinkMessageAndTime) {
    server.on("DATA?", "#210abc");  // everything else gets no answer
    server.on("*IDN?", "id\n");
    ASSERT_TRUE(connect(150));
    std::string expected = GetParam().message;
    // Six is the length of "{peer}".
    expected.replace(expected.find("{peer}"), 6, peer());
    try {
        GetParam().call(link, server);
        FAIL() << "no failure";
    } catch (const InstrumentTimeout& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_TRUE(link.connected());
    // After any time-out the link resynchronises and answers again.
    EXPECT_EQ(link.query("*IDN?"), "id");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TimeOutMessageTest,
    ::testing::Values(
        TimeOutCase{"query", [](GenericInstrument& l, ScriptedServer&) { l.query("MEAS:TEMP1?"); },
                    "{peer}: no answer to MEAS:TEMP1? within 150 ms"},
        TimeOutCase{"long_query_quoted_in_part",
                    [](GenericInstrument& l, ScriptedServer&) {
                        // The expected text quotes the first 40 characters, up to "3", then "...".
                        l.query("SOUR1:LIST:FREQ? 1000000000,2000000000,3000000000,4000000000");
                    },
                    "{peer}: no answer to SOUR1:LIST:FREQ? 1000000000,2000000000,3... within "
                    "150 ms"},
        TimeOutCase{"pause_with_its_own_time",
                    [](GenericInstrument& l, ScriptedServer&) { l.pause(80); },
                    "{peer}: no answer to *OPC? within 80 ms"},
        TimeOutCase{"block_never_begun",
                    [](GenericInstrument& l, ScriptedServer&) {
                        l.write("CAL:DATA:FACT?");
                        l.read_block_data();
                    },
                    "{peer}: no answer to CAL:DATA:FACT? within 150 ms"},
        TimeOutCase{"block_cut_short",
                    [](GenericInstrument& l, ScriptedServer& s) {
                        l.write("DATA?");
                        // A runtime_error is not caught below, so GoogleTest reports it as an
                        // unexpected exception, which fails the case.
                        if (!s.wait_for_replies(1)) throw std::runtime_error("no reply");
                        l.read_block_data();
                    },
                    "{peer}: no answer to DATA? within 150 ms (block incomplete: 3 of 10 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, PeerClosingIsLostConnectionNotTimeout) {
    // Closes without sending anything.
    server.on("BYE?", Reply{"", 0, 0, true});
    ASSERT_TRUE(connect(2000));
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(link.query("BYE?"), InstrumentConnectionLost);
    // Well under the 2000 ms time-out, so the close was noticed, not waited out.
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_FALSE(link.connected());
    // A link lost this way keeps failing as lost, not as a time-out.
    EXPECT_THROW(link.query("*IDN?"), InstrumentConnectionLost);
}

TEST_F(LinkTest, IdleLinkNoticesPeerClosing) {
    ASSERT_TRUE(connect(2000));
    ASSERT_TRUE(server.close_client());
    // No call is made on the link, so it notices the close by itself, within eventually's 5 s.
    EXPECT_TRUE(eventually([&] { return !link.connected(); }));
}

TEST_F(LinkTest, PauseWaitsForOperationComplete) {
    server.on("*OPC?", "1\n");
    ASSERT_TRUE(connect());
    link.pause(500);
    // pause() sends only *OPC? and waits for its answer.
    EXPECT_EQ(server.received_lines(), std::vector<std::string>{"*OPC?"});
}

TEST_F(LinkTest, PauseTimesOutWithinItsOwnTime) {
    // The link's 5 s is far above the 2000 ms bound, so pause must use its own 80 ms.
    ASSERT_TRUE(connect(5000));
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(link.pause(80), InstrumentTimeout);
    EXPECT_LT(timer.elapsed(), 2000);
}

class ErrorQueueTest : public LinkTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ErrorQueueTest, DrainsUntilCodeZero) {
    // The second entry carries surrounding spaces; the expected entries show them trimmed. The
    // parameter is one spelling of code zero that ends the drain.
    for (const char* entry :
         {"-113,\"Undefined header\"\n", " -222,\"Data out of range\" \n", GetParam()})
        server.on("SYST:ERR?", entry);
    ASSERT_TRUE(connect());
    EXPECT_EQ(link.errors(), (std::vector<std::string>{"-113,\"Undefined header\"",
                                                       "-222,\"Data out of range\""}));
}

INSTANTIATE_TEST_SUITE_P(ZeroCodes, ErrorQueueTest,
                         ::testing::Values("0,\"No error\"\n", "+0,\"No error\"\n", "0\n",
                                           " +0 , \"No error\"\n"));

TEST_F(LinkTest, ErrorQueueThatNeverEndsStopsAtHundred) {
    server.on("SYST:ERR?", "-350,\"Queue overflow\"\n");
    ASSERT_TRUE(connect());
    // The same error answers every time, so only the cap of 100 ends the draining.
    EXPECT_EQ(link.errors().size(), 100u);
}

TEST_F(LinkTest, StandardCommandTexts) {
    server.on("*IDN?", "Koravel,TGX200,123,456\n");
    server.on("*OPT?", "TGX-Q705,K22\n");
    ASSERT_TRUE(connect());
    // is_koravel asks *IDN?; that is the first line the server receives.
    EXPECT_TRUE(link.is_koravel());
    EXPECT_EQ(link.options_string(), "TGX-Q705,K22");
    link.preset();
    link.clear_status();
    link.write_raw_no_end("CAL:DATA:FACT ");
    // The three bytes, line feed included, go out as "#13" followed by the data, without a line
    // ending.
    link.write_block_data(QByteArray("a\nb", 3));
    link.write_raw_no_end("\n");
    // Ends with a query so every earlier write has reached the server before received() is
    // checked; TCP keeps the order.
    link.query("*IDN?");
    // Three replies: *IDN?, *OPT? and the last *IDN?.
    ASSERT_TRUE(server.wait_for_replies(3));
    EXPECT_EQ(server.received(),
              QByteArray("*IDN?\n*OPT?\n*RST\n*CLS\nCAL:DATA:FACT #13a\nb\n*IDN?\n"));
}

TEST_F(LinkTest, ForeignMakerIsNotKoravel) {
    // The model field carries the name in capitals, but the first field is another maker's.
    server.on("*IDN?", "Other,KORAVEL-compatible,1,2\n");
    ASSERT_TRUE(connect());
    EXPECT_FALSE(link.is_koravel());
}

TEST(LinkOpen, RefusedConnectionIsNotTimeout) {
    const RefusingPort refusing;
    // RefusingPort supplies the port that the connection attempt is refused on.
    const int port = refusing.port();
    GenericInstrument link;
    try {
        link.open_tcp("127.0.0.1", port);
        FAIL() << "no failure";
    } catch (const InstrumentTimeout& e) {
        FAIL() << "refusal taken for a time-out: " << e.what();
    } catch (const InstrumentError& e) {
        // The whole text is compared, so a refusal must not mention a time-out.
        EXPECT_EQ(std::string(e.what()),
                  "127.0.0.1:" + std::to_string(port) + ": connection refused");
    }
    EXPECT_FALSE(link.connected());
}

// Host names go through the resolver seam; `resolver` stands for the system's resolver.
struct ResolveCase {
    const char* name;
    // Gets the host name and a callback for the result, and may call it at once, later, from
    // another thread, twice or never.
    std::function<void(const QString&, std::function<void(const QHostInfo&)>)> resolver;
    bool timeout;      // fails as InstrumentTimeout (else as InstrumentError)
    const char* text;  // the whole failure text
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, FailsWithinTheConnectionTimeOut) {
    // Not a LinkTest: no server is needed, because every case fails before connecting.
    ensure_core_application();
    // The seam's replacement resolver stays in force until it is destroyed at the end of the test.
    const ScopedHostResolver seam(GetParam().resolver);
    GenericInstrument link;
    link.set_timeout_ms(300);
    QElapsedTimer timer;
    timer.start();
    try {
        link.open_tcp("bench.invalid", 5025);
        FAIL() << "no failure";
    } catch (const InstrumentTimeout& e) {
        EXPECT_TRUE(GetParam().timeout) << e.what();
        EXPECT_EQ(std::string(e.what()), GetParam().text);
    } catch (const InstrumentError& e) {
        EXPECT_FALSE(GetParam().timeout) << e.what();
        EXPECT_EQ(std::string(e.what()), GetParam().text);
    }
    // 2000 ms of slack over the 300 ms time-out for the cases that fail at once or time out.
    EXPECT_LT(timer.elapsed(), 300 + 2000);
    EXPECT_FALSE(link.connected());
}

// Builds a resolver answer with an error code and an address list; the default list is empty.
QHostInfo lookup_result(QHostInfo::HostInfoError error, QList<QHostAddress> addresses = {}) {
    QHostInfo info;
    info.setError(error);
    info.setAddresses(addresses);
    return info;
}

INSTANTIATE_TEST_SUITE_P(
    Resolvers, ResolveTest,
    ::testing::Values(
        ResolveCase{"never_answers", [](const QString&, auto) {}, true,
                    "Cannot resolve 'bench.invalid': timed out after 0.3 s"},
        ResolveCase{"not_found",
                    [](const QString&, auto done) { done(lookup_result(QHostInfo::HostNotFound)); },
                    false, "Cannot resolve 'bench.invalid'"},
        ResolveCase{"not_found_later_from_another_thread",
                    [](const QString&, auto done) {
                        // Detached, it calls back from a thread that is not the test's, at an
                        // unknown time.
                        std::thread([done] {
                            done(lookup_result(QHostInfo::HostNotFound));
                        }).detach();
                    },
                    false, "Cannot resolve 'bench.invalid'"},
        ResolveCase{"answers_twice",
                    [](const QString&, auto done) {
                        // The first answer is a failure, and the later success with localhost does
                        // not change the outcome.
                        done(lookup_result(QHostInfo::HostNotFound));
                        done(lookup_result(QHostInfo::NoError,
                                           {QHostAddress(QHostAddress::LocalHost)}));
                    },
                    false, "Cannot resolve 'bench.invalid'"},
        ResolveCase{"no_addresses",
                    [](const QString&, auto done) { done(lookup_result(QHostInfo::NoError)); },
                    false, "Cannot resolve 'bench.invalid'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkOpen, NameUnderInvalidDoesNotResolve) {
    // The system's own resolver: a name under .invalid never resolves (it may time out where
    // no name server answers).
    ensure_core_application();
    GenericInstrument link;
    // A long time-out leaves the system resolver room to answer or time out on its own.
    link.set_timeout_ms(10000);
    try {
        link.open_tcp("nowhere.invalid", 5025);
        FAIL() << "no failure";
    } catch (const InstrumentError& e) {
        // rfind at position 0 checks that the text starts with the prefix; a time-out suffix may
        // follow.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot resolve 'nowhere.invalid'", 0), 0u)
            << e.what();
    }
}

TEST(LinkOpen, ResolvedNameIsConnectedWithinWhatIsLeft) {
    ScriptedServer server;
    server.on("*IDN?", "id\n");
    server.start();
    GatedResolver gated(GatedResolver::answer_with({QHostAddress(QHostAddress::LocalHost)}));
    const ScopedHostResolver seam(gated.resolver());
    // Released before the lookup starts, so the resolver answers as soon as it is asked.
    gated.release();  // answered from another thread, as soon as asked
    GenericInstrument link;
    link.set_timeout_ms(2000);
    link.open_tcp("bench.invalid", server.port());
    EXPECT_EQ(link.query("*IDN?"), "id");
    // Literal addresses are never looked up.
    GenericInstrument literal;
    link.close();
    literal.open_tcp("127.0.0.1", server.port());
    EXPECT_TRUE(literal.connected());
    EXPECT_EQ(gated.asked(), std::vector<QString>{"bench.invalid"});
}

// While a name resolves, nothing else of the program runs on the waiting thread: an event
// loop there would run timers and queued calls in the middle of a connect (another connect,
// for one). The answer is held back until such an event has run, or for a while.
TEST(LinkOpen, ResolvingRunsNoEventsOfTheWaitingThread) {
    ScriptedServer server;
    server.start();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // Queued on the test thread; it runs only when that thread's event loop does.
    QTimer::singleShot(0, [ran] { *ran = true; });
    GatedResolver gated(GatedResolver::answer_with({QHostAddress(QHostAddress::LocalHost)}));
    const ScopedHostResolver seam(gated.resolver());
    // Waits for the lookup to start, then up to 300 ms for the timer to run, then releases. It
    // releases even if no lookup came, so open_tcp cannot hang.
    std::thread releaser([&gated, ran] {
        if (gated.wait_for_lookups(1, 5000)) {
            QElapsedTimer waited;
            waited.start();
            while (!*ran && waited.elapsed() < 300)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gated.release();
    });
    GenericInstrument link;
    link.set_timeout_ms(5000);
    link.open_tcp("bench.invalid", server.port());
    // Read before join, while open_tcp has just returned.
    const bool ran_while_resolving = *ran;
    // Joined here, so the thread holding gated by reference ends before gated is destroyed.
    releaser.join();
    EXPECT_TRUE(link.connected());
    EXPECT_FALSE(ran_while_resolving);
    QCoreApplication::processEvents();
    EXPECT_TRUE(*ran);  // it runs once the caller's thread is back in its own loop
}

// An answer that comes after the link gave up finds nothing to write to.
TEST(LinkOpen, AnswerAfterGivingUpIsHarmless) {
    GatedResolver gated(GatedResolver::answer_with({QHostAddress(QHostAddress::LocalHost)}));
    {
        const ScopedHostResolver seam(gated.resolver());
        // Held in a unique_ptr so the link can be destroyed before the answer is released.
        auto link = std::make_unique<GenericInstrument>();
        link->set_timeout_ms(100);
        try {
            link->open_tcp("bench.invalid", 5025);
            FAIL() << "no failure";
        } catch (const InstrumentTimeout& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot resolve 'bench.invalid': timed out after 0.1 s");
        }
        // Destroys the link; the seam goes at the end of the block, so both are gone before the
        // release.
        link.reset();
    }
    gated.release();  // the answer goes to a lookup nobody waits for
}

TEST(LinkOpen, ClosedOrNeverOpenedLinkFailsWithoutTimeout) {
    GenericInstrument never;
    never.close();
    EXPECT_FALSE(never.connected());
    // A never-opened link throws InstrumentError, without waiting for a time-out.
    EXPECT_THROW(never.query("*IDN?"), InstrumentError);
    try {
        // Returning normally also passes; only a time-out fails.
        never.write("*RST");
    } catch (const InstrumentTimeout&) {
        FAIL() << "a link that is not open is not a time-out";
    } catch (const InstrumentError&) {
    }
}

TEST_F(LinkTest, ClosedLinkRefusesWork) {
    ASSERT_TRUE(connect());
    link.close();
    EXPECT_FALSE(link.connected());
    EXPECT_THROW(link.write("*RST"), InstrumentError);
    // A second close does not throw.
    link.close();
}

TEST_F(LinkTest, LogHasTimestampedLinesAndBlockSizesOnly) {
    server.on("*IDN?", "id\n");
    server.on("DATA?", as_block("SECRETDATA") + "\n");
    ASSERT_TRUE(connect());
    link.open_log("xmu.log");
    // print_info's lines also have to carry a time stamp.
    link.print_info();
    link.query("*IDN?");
    link.write("DATA?");
    link.read_block_data();
    link.close();

    QFile log(QDir(home.data_dir()).filePath("logs/xmu.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The text ends with a line feed, so splitting gives an empty last element, which the loop
    // below skips.
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_GE(lines.size(), 5);
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(lines[i].left(23)), Qt::ISODateWithMs)
                        .isValid())
            << lines[i].toStdString();
    const QByteArray all = lines.join('\n');
    EXPECT_TRUE(all.contains("> *IDN?\n"));
    EXPECT_TRUE(all.contains("< id\n"));
    // A block is logged only by its size; its bytes must not appear.
    EXPECT_TRUE(all.contains("< block of 10 bytes\n"));
    EXPECT_FALSE(all.contains("SECRETDATA"));
}

// Puts something in the way of the log "if.log" in the given data folder.
struct UnopenableLogCase {
    const char* name;
    // Sets up the obstacle and returns whether it could.
    std::function<bool(const QString& data_dir)> block;
};

class UnopenableLogTest : public LinkTest,
                          public ::testing::WithParamInterface<UnopenableLogCase> {};

TEST_P(UnopenableLogTest, WarnsAndLinkWorksOn) {
    ASSERT_TRUE(QDir().mkpath(home.data_dir()));
    ASSERT_TRUE(GetParam().block(home.data_dir()));
    server.on("*IDN?", "id\n");
    server.start();
    // The link is shared with the opening thread, which keeps it should the opening block.
    auto own = std::make_shared<GenericInstrument>();
    own->set_timeout_ms(2000);
    own->open_tcp("127.0.0.1", server.port());
    ::testing::internal::CaptureStderr();
    // Runs open_log on another thread and gives up after 5000 ms.
    const auto opened = within<bool>(5000, [own] {
        own->open_log("if.log");
        return true;
    });
    const std::string warning = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << "opening the log blocked";
    // The warning on stderr names the log file.
    EXPECT_NE(warning.find("if.log"), std::string::npos) << warning;
    EXPECT_EQ(own->query("*IDN?"), "id");
}

std::vector<UnopenableLogCase> unopenable_log_cases() {
    std::vector<UnopenableLogCase> cases{
        {"file_in_place_of_the_folder", [](const QString& data_dir) {
             // A file named "logs" takes the place of the logs folder.
             QFile blocker(QDir(data_dir).filePath("logs"));
             return blocker.open(QIODevice::WriteOnly);
         }}};
#ifdef Q_OS_UNIX
    // Opening a FIFO for writing waits for a reader: the program would never start.
    cases.push_back({"fifo_in_place_of_the_log", [](const QString& data_dir) {
                         const QString logs = QDir(data_dir).filePath("logs");
                         const QByteArray log = QFile::encodeName(QDir(logs).filePath("if.log"));
                         // mode 0600: read and write for the owner only.
                         return QDir().mkpath(logs) && ::mkfifo(log.constData(), 0600) == 0;
                     }});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Obstacles, UnopenableLogTest, ::testing::ValuesIn(unopenable_log_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkLogFile, RotatesWhenFull) {
    TempHome home;
    LinkLog log;
    // 400 bytes, against forty lines of about 30 characters of command each, forces at least one
    // rotation.
    log.set_max_bytes(400);
    ASSERT_TRUE(log.open("lo.log"));
    for (int i = 0; i < 40; ++i) log.sent("SOUR1:FREQ:CW 1000000000.0 Hz");
    const QString path = QDir(log_dir()).filePath("lo.log");
    EXPECT_LE(QFileInfo(path).size(), 400);
    EXPECT_TRUE(QFileInfo::exists(path + ".1"));
    // The rotated file may pass the limit by up to 100 bytes, roughly one line.
    EXPECT_LE(QFileInfo(path + ".1").size(), 400 + 100);
}

// The trace sees a link close once, whoever closes it and however often: its owner closes it,
// then it closes again as it goes.
TEST(LinkLogTrace, ClosingTwiceTracesOneClosedLine) {
    TempHome home;
    QList<QByteArray> lines;
    // Every log line of any link goes to this sink; it is cleared below before lines goes out of
    // scope.
    LinkLog::set_trace_sink([&lines](const QByteArray& line) { lines << line; });
    {
        GenericInstrument link;
        link.open_transport(std::make_unique<ScriptedTransport>());
        link.open_log("if.log");
        link.close();
        // The second close adds nothing to the trace.
        link.close();
        // Opened again, the log takes lines again.
        link.open_transport(std::make_unique<ScriptedTransport>());
        link.open_log("if.log");
        // Sent through the reopened log; the destructor then closes this second opening.
        link.write("*CLS");
    }
    LinkLog::set_trace_sink(nullptr);
    const auto count = [&lines](const char* tail) {
        return std::count_if(lines.begin(), lines.end(),
                             [tail](const QByteArray& line) { return line.endsWith(tail); });
    };
    // Two: the first opening's closes, whether explicit or done on destruction, give one line, and
    // the destructor gives the second.
    EXPECT_EQ(count(" if ! closed"), 2) << lines.join('\n').toStdString();  // once per opening
    EXPECT_EQ(count(" if > *CLS"), 1);
    QFile file(QDir(log_dir()).filePath("if.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds both closed lines, so reopening appends rather than truncating.
    EXPECT_EQ(file.readAll().count("! closed"), 2);
}

TEST(LinkLogFile, RefusesNamesOutsideTheLogFolder) {
    TempHome home;
    LinkLog log;
    // Parent-relative names, subfolders, the empty name and ".." all fail.
    for (const char* name : {"../if.log", "a/b.log", "", ".."})
        EXPECT_FALSE(log.open(name)) << name;
}

}  // namespace
