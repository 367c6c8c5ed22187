#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>
#include <memory>

#include "errors.h"
#include "instrument/generic_instrument.h"
#include "instrument/link_log.h"
#include "paths.h"
#include "support/qt_app.h"
#include "support/scripted_server.h"
#include "support/temp_home.h"

namespace {

class QtEnvironment : public ::testing::Environment {
    void SetUp() override { ensure_core_application(); }
};
const auto* const qt_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A link over loopback TCP to a scripted server; short time-outs keep failing cases quick.
class LinkTest : public ::testing::Test {
  protected:
    void connect(int timeout_ms = 300) {
        server.start();
        link.set_timeout_ms(timeout_ms);
        link.open_tcp("127.0.0.1", server.port());
        ASSERT_TRUE(link.connected());
    }

    TempHome home;
    ScriptedServer server;
    GenericInstrument link;
};

QByteArray patterned_bytes(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) >> 3);
    // Line feeds and block-like text inside the data must never end or restart the read.
    data.replace(1000, 8, "\n#15ab\n\n");
    return data;
}

QByteArray as_block(const QByteArray& data) {
    return "#" + QByteArray::number(QByteArray::number(data.size()).size()) +
           QByteArray::number(data.size()) + data;
}

TEST_F(LinkTest, LargeBlockArrivingInSmallPiecesIsReadExactly) {
    const QByteArray data = patterned_bytes(1500000);
    server.on("CAL:DATA:FACT?", Reply{as_block(data) + "\n", 0, 1400, 0, false});
    server.on("*IDN?", "Koravel,XMU100A,1,2\n");
    connect();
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
    server.on("DATA?", Reply{as_block(data) + "\n", 0, 100, 40, false});
    connect(400);
    link.write("DATA?");
    EXPECT_TRUE(link.read_block_data().second == data);
}

TEST_F(LinkTest, EmptyBlockAndTerminatorArrivingLate) {
    server.on("EMPTY?", "#10");
    server.on("*IDN?", Reply{"\nid\n"});
    connect();
    link.write("EMPTY?");
    EXPECT_EQ(link.read_block_data().first, 0u);
    EXPECT_EQ(link.query("*IDN?"), "id");
}

struct BadBlockCase {
    const char* name;
    const char* answer;
    const char* message_part;
};

class BadBlockTest : public LinkTest, public ::testing::WithParamInterface<BadBlockCase> {};

TEST_P(BadBlockTest, FailsClearlyAndLinkStaysUsable) {
    server.on("DATA?", GetParam().answer);
    server.on("*IDN?", "id\n");
    connect();
    link.write("DATA?");
    try {
        link.read_block_data();
        FAIL() << "no failure";
    } catch (const BlockFormatError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos)
            << e.what();
    }
    ASSERT_TRUE(server.wait_for_replies(1));
    EXPECT_EQ(link.query("*IDN?"), "id");
}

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
    server.on("DATA?", Reply{"#210abc", 0, 0, 0, true});
    connect();
    link.write("DATA?");
    try {
        link.read_block_data();
        FAIL() << "no failure";
    } catch (const InstrumentTimeout& e) {
        FAIL() << "a closed peer taken for a time-out: " << e.what();
    } catch (const InstrumentConnectionLost& e) {
        EXPECT_NE(std::string(e.what()).find("incomplete: 3 of 10 bytes"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(link.connected());
}

TEST_F(LinkTest, BlockCutShortBySilenceTimesOutWithCount) {
    server.on("DATA?", "#210abc");
    connect(100);
    link.write("DATA?");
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
    server.on("SLOW?", Reply{"late\n", 300});
    server.on("NEXT?", "next\n");
    connect(100);
    link.open_log("if.log");
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(link.query("SLOW?"), InstrumentTimeout);
    EXPECT_LT(timer.elapsed(), 290);
    EXPECT_TRUE(link.connected());
    ASSERT_TRUE(server.wait_for_replies(1));
    EXPECT_EQ(link.query("NEXT?"), "next");

    QFile log(QDir(log_dir()).filePath("if.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("discarded late answer: late\\n")) << text.toStdString();
}

TEST_F(LinkTest, PeerClosingIsLostConnectionNotTimeout) {
    server.on("BYE?", Reply{"", 0, 0, 0, true});
    connect(2000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(link.query("BYE?"), InstrumentConnectionLost);
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_FALSE(link.connected());
    EXPECT_THROW(link.query("*IDN?"), InstrumentConnectionLost);
}

TEST_F(LinkTest, IdleLinkNoticesPeerClosing) {
    server.close_on_accept();
    connect(2000);
    QElapsedTimer timer;
    timer.start();
    while (link.connected() && timer.elapsed() < 3000) QThread::msleep(5);
    EXPECT_FALSE(link.connected());
}

TEST_F(LinkTest, PauseWaitsForOperationComplete) {
    server.on("*OPC?", "1\n");
    connect();
    link.pause(500);
    EXPECT_EQ(server.received_lines(), std::vector<std::string>{"*OPC?"});
}

TEST_F(LinkTest, PauseTimesOutWithinItsOwnTime) {
    connect(5000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(link.pause(80), InstrumentTimeout);
    EXPECT_LT(timer.elapsed(), 2000);
}

class ErrorQueueTest : public LinkTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ErrorQueueTest, DrainsUntilCodeZero) {
    for (const char* entry :
         {"-113,\"Undefined header\"\n", " -222,\"Data out of range\" \n", GetParam()})
        server.on("SYST:ERR?", entry);
    connect();
    EXPECT_EQ(link.errors(), (std::vector<std::string>{"-113,\"Undefined header\"",
                                                       "-222,\"Data out of range\""}));
}

INSTANTIATE_TEST_SUITE_P(ZeroCodes, ErrorQueueTest,
                         ::testing::Values("0,\"No error\"\n", "+0,\"No error\"\n", "0\n",
                                           " +0 , \"No error\"\n"));

TEST_F(LinkTest, ErrorQueueThatNeverEndsStopsAtHundred) {
    server.on("SYST:ERR?", "-350,\"Queue overflow\"\n");
    connect();
    EXPECT_EQ(link.errors().size(), 100u);
}

TEST_F(LinkTest, StandardCommandTexts) {
    server.on("*IDN?", "Koravel,TGX200,123,456\n");
    server.on("*OPT?", "TGX-Q705,K22\n");
    connect();
    EXPECT_TRUE(link.is_koravel());
    EXPECT_EQ(link.options_string(), "TGX-Q705,K22");
    link.preset();
    link.clear_status();
    link.write_raw_no_end("CAL:DATA:FACT ");
    link.write_block_data(QByteArray("a\nb", 3));
    link.write_raw_no_end("\n");
    link.query("*IDN?");
    ASSERT_TRUE(server.wait_for_replies(3));
    EXPECT_EQ(server.received(),
              QByteArray("*IDN?\n*OPT?\n*RST\n*CLS\nCAL:DATA:FACT #13a\nb\n*IDN?\n"));
}

TEST_F(LinkTest, ForeignMakerIsNotKoravel) {
    server.on("*IDN?", "Other,KORAVEL-compatible,1,2\n");
    connect();
    EXPECT_FALSE(link.is_koravel());
}

TEST(LinkOpen, RefusedConnectionIsNotTimeout) {
    ensure_core_application();
    int port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    GenericInstrument link;
    try {
        link.open_tcp("127.0.0.1", port);
        FAIL() << "no failure";
    } catch (const InstrumentTimeout& e) {
        FAIL() << "refusal taken for a time-out: " << e.what();
    } catch (const InstrumentError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(link.connected());
}

TEST(LinkOpen, ClosedOrNeverOpenedLinkFailsWithoutTimeout) {
    GenericInstrument never;
    never.close();
    EXPECT_FALSE(never.connected());
    EXPECT_THROW(never.query("*IDN?"), InstrumentError);
    try {
        never.write("*RST");
    } catch (const InstrumentTimeout&) {
        FAIL() << "a link that is not open is not a time-out";
    } catch (const InstrumentError&) {
    }
}

TEST_F(LinkTest, ClosedLinkRefusesWork) {
    connect();
    link.close();
    EXPECT_FALSE(link.connected());
    EXPECT_THROW(link.write("*RST"), InstrumentError);
    link.close();
}

TEST_F(LinkTest, LogHasTimestampedLinesAndBlockSizesOnly) {
    server.on("*IDN?", "id\n");
    server.on("DATA?", as_block("SECRETDATA") + "\n");
    connect();
    link.open_log("xmu.log");
    link.print_info();
    link.query("*IDN?");
    link.write("DATA?");
    link.read_block_data();
    link.close();

    QFile log(QDir(home.data_dir()).filePath("logs/xmu.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_GE(lines.size(), 5);
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(lines[i].left(23)), Qt::ISODateWithMs)
                        .isValid())
            << lines[i].toStdString();
    const QByteArray all = lines.join('\n');
    EXPECT_TRUE(all.contains("> *IDN?\n"));
    EXPECT_TRUE(all.contains("< id\n"));
    EXPECT_TRUE(all.contains("< block of 10 bytes\n"));
    EXPECT_FALSE(all.contains("SECRETDATA"));
}

TEST_F(LinkTest, UnopenableLogWarnsAndLinkWorksOn) {
    QDir().mkpath(home.data_dir());
    QFile blocker(QDir(home.data_dir()).filePath("logs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    server.on("*IDN?", "id\n");
    connect();
    ::testing::internal::CaptureStderr();
    link.open_log("if.log");
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("if.log"), std::string::npos);
    EXPECT_EQ(link.query("*IDN?"), "id");
}

TEST(LinkLogFile, RotatesWhenFull) {
    TempHome home;
    LinkLog log;
    log.set_max_bytes(400);
    ASSERT_TRUE(log.open("lo.log"));
    for (int i = 0; i < 40; ++i) log.sent("SOUR1:FREQ:CW 1000000000.0 Hz");
    const QString path = QDir(log_dir()).filePath("lo.log");
    EXPECT_LE(QFileInfo(path).size(), 400);
    EXPECT_TRUE(QFileInfo::exists(path + ".1"));
    EXPECT_LE(QFileInfo(path + ".1").size(), 400 + 100);
}

TEST(LinkLogFile, RefusesNamesOutsideTheLogFolder) {
    TempHome home;
    LinkLog log;
    for (const char* name : {"../if.log", "a/b.log", "", ".."})
        EXPECT_FALSE(log.open(name)) << name;
}

}  // namespace
