/*
 * Tests the XMU converter driver against a scripted in-memory transport, checking both the
 * messages it sends and how it reads the answers. The tests cover identity fields split at commas,
 * each temperature accessor bound to its own sensor query, band and gain state passed through as
 * given, aux-out bit strings turned into one route command per switch, calibration data moved as
 * length-prefixed blocks, and board accessors that answer empty. Each test builds a fresh
 * ScriptedXmu, scripts answers by command, then compares the recorded messages or raw writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "errors.h"
#include "support/scripted_transport.h"
#include "xmu.h"

namespace {

// A converter driver on an in-memory instrument.
struct ScriptedXmu {
    // The raw pointer is taken before the unique_ptr is moved into the driver, because owned is
    // empty after the move; tests script answers and read the record through it.
    ScriptedXmu() {
        auto owned = std::make_unique<ScriptedTransport>();
        transport = owned.get();
        xmu.open_transport(std::move(owned));
    }
    XMU xmu;
    ScriptedTransport* transport;
};

struct IdentityCase {
    const char* identity;
    const char* model;
    const char* serial_no;
    const char* firmware;
};

class XmuIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(XmuIdentityTest, SplitsAtCommasAndTrimsEachField) {
    ScriptedXmu x;
    x.transport->answer("*IDN?", QByteArray(GetParam().identity) + "\n");
    EXPECT_EQ(x.xmu.model(), GetParam().model);
    EXPECT_EQ(x.xmu.serial_no(), GetParam().serial_no);
    EXPECT_EQ(x.xmu.firmware_version(), GetParam().firmware);
    // Three identical queries show that each accessor asks for the identity again instead of
    // keeping the first answer.
    EXPECT_EQ(x.transport->messages(), (std::vector<std::string>{"*IDN?", "*IDN?", "*IDN?"}));
}

// Each case gives the raw identity, then the model, serial and firmware expected from it; the
// second case shows that spaces around every field are dropped.
INSTANTIATE_TEST_SUITE_P(
    Identities, XmuIdentityTest,
    ::testing::Values(IdentityCase{"Koravel,XMU100A,101026,TamroV1.0.10", "XMU100A", "101026",
                                   "TamroV1.0.10"},
                      IdentityCase{" Koravel , XMU100A , 101026 , TamroV1.0.10 ", "XMU100A",
                                   "101026", "TamroV1.0.10"},
                      // Serial and firmware count from the end, the model from the front.
                      IdentityCase{"Koravel,XMU100A,extra,101021,Fw2", "XMU100A", "101021", "Fw2"},
                      // Empty fields count.
                      IdentityCase{"Koravel,,,", "", "", ""}));

// With the single field "Koravel", firmware is taken as the last field and so is "Koravel", but
// there is no second field for the model and no second-to-last field for the serial.
TEST(XmuIdentity, TooFewFieldsIsOrdinaryFailure) {
    ScriptedXmu x;
    x.transport->answer("*IDN?", "Koravel\n");
    EXPECT_THROW(x.xmu.model(), ParseError);
    EXPECT_THROW(x.xmu.serial_no(), ParseError);
    EXPECT_EQ(x.xmu.firmware_version(), "Koravel");
}

struct TemperatureCase {
    const char* name;
    std::function<double(XMU&)> call;
    const char* command;
};

class XmuTemperatureTest : public ::testing::TestWithParam<TemperatureCase> {};

// The first answer, " 25.5", parses despite its leading space; "n/a" is not a number and throws.
// Both calls send the same query.
TEST_P(XmuTemperatureTest, ReadsItsOwnSensorIgnoringBlanks) {
    ScriptedXmu x;
    x.transport->answer_in_turn(GetParam().command, {" 25.5\n", "n/a\n"});
    EXPECT_EQ(GetParam().call(x.xmu), 25.5);
    EXPECT_THROW(GetParam().call(x.xmu), ParseError);
    EXPECT_EQ(x.transport->messages(),
              (std::vector<std::string>{GetParam().command, GetParam().command}));
}

// The sensor numbers run opposite to the names' order: ambient is TEMP3, input TEMP2 and output
// TEMP1. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Sensors, XmuTemperatureTest,
    ::testing::Values(
        TemperatureCase{"ambient", [](XMU& x) { return x.ambient_temperature_C(); }, "MEAS:TEMP3?"},
        TemperatureCase{"input", [](XMU& x) { return x.input_module_temperature_C(); },
                        "MEAS:TEMP2?"},
        TemperatureCase{"output", [](XMU& x) { return x.output_module_temperature_C(); },
                        "MEAS:TEMP1?"}),
    [](const auto& info) { return std::string(info.param.name); });

// Setters send their argument verbatim, so "band 2 " keeps its case and trailing space. Getters
// trim spaces and "\r\n" from the answer, and queries are sent only when a getter is called.
TEST(XmuSelection, BandAndGainStatePassThroughAndReadTrimmed) {
    ScriptedXmu x;
    x.transport->answer("SOUR:FREQ:CHAN?", " BAND3 \n");
    x.transport->answer("INPUT:GAIN:STAT?", "HI\r\n");
    x.xmu.set_band("BAND1");
    x.xmu.set_gain_state("HI");
    x.xmu.set_band("band 2 ");
    EXPECT_EQ(x.xmu.band(), "BAND3");
    EXPECT_EQ(x.xmu.gain_state(), "HI");
    EXPECT_EQ(x.transport->messages(),
              (std::vector<std::string>{"SOUR:FREQ:CHAN BAND1", "INPUT:GAIN:STAT HI",
                                        "SOUR:FREQ:CHAN band 2 ", "SOUR:FREQ:CHAN?",
                                        "INPUT:GAIN:STAT?"}));
}

struct AuxWriteCase {
    const char* bits;
    std::vector<std::string> sent;
};

class XmuAuxOutWriteTest : public ::testing::TestWithParam<AuxWriteCase> {};

// After an optional "0b" prefix, '1' closes a switch and any other character opens it, so "0bx1"
// opens switch 1. A bit string that is empty after the prefix sends nothing.
TEST_P(XmuAuxOutWriteTest, OneSwitchPerCharacterNumberedFromOne) {
    ScriptedXmu x;
    x.xmu.set_aux_out(GetParam().bits);
    EXPECT_EQ(x.transport->messages(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, XmuAuxOutWriteTest,
    ::testing::Values(
        AuxWriteCase{"0b0011", {"ROUT:OPEN 1", "ROUT:OPEN 2", "ROUT:CLOS 3", "ROUT:CLOS 4"}},
        AuxWriteCase{"101", {"ROUT:CLOS 1", "ROUT:OPEN 2", "ROUT:CLOS 3"}}, AuxWriteCase{"0b", {}},
        AuxWriteCase{"", {}}, AuxWriteCase{"0bx1", {"ROUT:OPEN 1", "ROUT:CLOS 2"}},
        AuxWriteCase{"000000000001",
                     {"ROUT:OPEN 1", "ROUT:OPEN 2", "ROUT:OPEN 3", "ROUT:OPEN 4", "ROUT:OPEN 5",
                      "ROUT:OPEN 6", "ROUT:OPEN 7", "ROUT:OPEN 8", "ROUT:OPEN 9", "ROUT:OPEN 10",
                      "ROUT:OPEN 11", "ROUT:CLOS 12"}}));

// The answer is trimmed as a whole and its commas removed, so "1,0,0,1" gives "0b1001" but " 1, 0"
// keeps its inner space.
TEST(XmuAuxOut, ReadJoinsFieldsBehindPrefix) {
    ScriptedXmu x;
    x.transport->answer_in_turn("ROUT:CLOS:STAT?", {"1,0,0,1\n", "\n", " 1, 0\n"});
    EXPECT_EQ(x.xmu.aux_out(), "0b1001");
    EXPECT_EQ(x.xmu.aux_out(), "0b");
    EXPECT_EQ(x.xmu.aux_out(), "0b1 0");  // pieces are not trimmed one by one
}

// "#211" is a definite-length block header: one digit gives the count of length digits, 2, and
// those digits give the length, 11. The 11 bytes keep their embedded line feeds, and the final
// "\n" is dropped. "#10" is an empty block.
TEST(XmuCalibrationData, ReadSendsQueryAndGivesBlockBytes) {
    ScriptedXmu x;
    x.transport->answer("CAL:DATA:FACT?", "#211ab\ncd\n\nefg\n\n");
    x.transport->answer("CAL:DATA:USER?", "#10\n");
    EXPECT_EQ(x.xmu.factory_cal_data(), QByteArray("ab\ncd\n\nefg\n", 11));
    EXPECT_EQ(x.xmu.user_cal_data(), QByteArray());
    EXPECT_EQ(x.transport->messages(),
              (std::vector<std::string>{"CAL:DATA:FACT?", "CAL:DATA:USER?"}));
}

// The explicit sizes keep the NUL byte; "#13" means one length digit and three data bytes.
TEST(XmuCalibrationData, WriteSendsCommandBlockAndLineFeedAsOneMessage) {
    ScriptedXmu x;
    x.xmu.set_factory_cal_data(QByteArray("a\0b", 3));
    x.xmu.set_user_cal_data(QByteArray());
    EXPECT_EQ(x.transport->writes(),
              (std::vector<QByteArray>{"CAL:DATA:FACT ", QByteArray("#13a\0b", 6), "\n",
                                       "CAL:DATA:USER ", "#10", "\n"}));
}

// Neither a driver with no transport nor an opened one asks the instrument, and all twelve board
// accessors give "".
TEST(XmuBoards, EmptyWithoutAskingConnectedOrNot) {
    XMU closed;
    const std::vector<std::function<std::string(const XMU&)>> boards = {
        &XMU::input_module_part_no,    &XMU::input_module_serial_no,    &XMU::input_module_rev,
        &XMU::output_module_part_no,   &XMU::output_module_serial_no,   &XMU::output_module_rev,
        &XMU::interface_board_part_no, &XMU::interface_board_serial_no, &XMU::interface_board_rev,
        &XMU::motherboard_part_no,     &XMU::motherboard_serial_no,     &XMU::motherboard_rev};
    ScriptedXmu open;
    for (const auto& board : boards) {
        EXPECT_EQ(board(closed), "");
        EXPECT_EQ(board(open.xmu), "");
    }
    EXPECT_TRUE(open.transport->messages().empty());
}

}  // namespace
