/*
 * Tests a signal-generator driver by giving it an in-memory transport that records every message
 * sent and replays scripted answers. Write cases check the exact single command each setter sends,
 * including how numbers are formatted. Read cases script one answer per query and check both the
 * parsed value and that only that query went out. Further cases show that unreadable answers raise
 * ParseError, a missing answer raises InstrumentTimeout, and a file upload sends its messages in a
 * fixed order. Names that would change a command are refused before anything is sent.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "errors.h"
#include "generator.h"
#include "support/scripted_transport.h"

namespace {

// A generator driver on an in-memory instrument.
struct ScriptedGenerator {
    ScriptedGenerator() {
        // The raw pointer is taken before the move, because after std::move the unique_ptr is
        // empty; the generator owns the transport, and both live in this struct, so the pointer
        // stays valid for the whole test.
        auto owned = std::make_unique<ScriptedTransport>();
        transport = owned.get();
        generator.open_transport(std::move(owned));
    }
    Generator generator;
    ScriptedTransport* transport;
};

// One setter call and the full command text it must produce; name becomes the test's name.
struct WriteCase {
    const char* name;
    std::function<void(Generator&)> call;
    const char* sent;
};

class GeneratorWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(GeneratorWriteTest, SendsExactlyOneCommand) {
    ScriptedGenerator g;
    GetParam().call(g.generator);
    // A one-element vector, so any extra message, such as a query sent after the write, fails the
    // case.
    EXPECT_EQ(g.transport->messages(), std::vector<std::string>{GetParam().sent});
}

// The expected texts fix the number format: 4.5e9 gives "4500000000.0" with a trailing ".0", 1e16
// switches to "1e+16", 9e-05 stays in exponent form, and Number::integer(24) gives "24" with no
// decimal point.
INSTANTIATE_TEST_SUITE_P(
    Commands, GeneratorWriteTest,
    ::testing::Values(
        WriteCase{"on_true", [](Generator& g) { g.set_on(true); }, "OUTP:STAT 1"},
        WriteCase{"on_false", [](Generator& g) { g.set_on(false); }, "OUTP:STAT 0"},
        WriteCase{"modulation", [](Generator& g) { g.set_modulation(true); }, "SOUR1:IQ:STAT 1"},
        WriteCase{"modulation_off", [](Generator& g) { g.set_modulation(false); },
                  "SOUR1:IQ:STAT 0"},
        WriteCase{"iq_swap", [](Generator& g) { g.set_iq_swap(true); }, "SOUR1:IQ:SWAP 1"},
        WriteCase{"iq_swap_off", [](Generator& g) { g.set_iq_swap(false); }, "SOUR1:IQ:SWAP 0"},
        WriteCase{"frequency", [](Generator& g) { g.set_frequency_Hz(4.5e9); },
                  "SOUR1:FREQ:CW 4500000000.0 Hz"},
        WriteCase{"frequency_fraction", [](Generator& g) { g.set_frequency_Hz(1234567.25); },
                  "SOUR1:FREQ:CW 1234567.25 Hz"},
        WriteCase{"frequency_huge", [](Generator& g) { g.set_frequency_Hz(1e16); },
                  "SOUR1:FREQ:CW 1e+16 Hz"},
        WriteCase{"power", [](Generator& g) { g.set_power_dBm(-10.0); },
                  "SOUR1:POW:LEV:IMM:AMPL -10.0 dBm"},
        WriteCase{"power_zero", [](Generator& g) { g.set_power_dBm(0.0); },
                  "SOUR1:POW:LEV:IMM:AMPL 0.0 dBm"},
        WriteCase{"power_tiny", [](Generator& g) { g.set_power_dBm(9e-05); },
                  "SOUR1:POW:LEV:IMM:AMPL 9e-05 dBm"},
        WriteCase{"power_integer", [](Generator& g) { g.set_power_dBm(Number::integer(24)); },
                  "SOUR1:POW:LEV:IMM:AMPL 24 dBm"},
        WriteCase{"power_fraction", [](Generator& g) { g.set_power_dBm(-16.5); },
                  "SOUR1:POW:LEV:IMM:AMPL -16.5 dBm"},
        WriteCase{"compensate", [](Generator& g) { g.set_compensate_absolute_level(true); },
                  "SOUR1:CORR:FRES:RF:USER:ALEV:STAT 1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoolReadCase {
    const char* name;
    std::function<bool(Generator&)> call;
    const char* command;
};

// Combine varies its last generator fastest, so index % 7 selects the answer and index / 7 the
// query. For example, index 8 is the "modulation" read with answer " 1 ", giving
// "modulation_one_blanks". This array must keep the order and count of the answer list below.
std::string bool_read_case_name(
    const ::testing::TestParamInfo<
        std::tuple<BoolReadCase, std::pair<const char*, std::optional<bool>>>>& info) {
    static const char* const names[] = {"one", "one_blanks", "one_cr", "zero",
                                        "ON",  "empty",      "eleven"};
    return std::string(std::get<0>(info.param).name) + "_" + names[info.index % 7];
}

class GeneratorBoolReadTest
    : public ::testing::TestWithParam<
          std::tuple<BoolReadCase, std::pair<const char*, std::optional<bool>>>> {};

// "1"/"ON" and "0"/"OFF" after trimming; anything else is no boolean (never read as off: an RF
// state read back from garbage must not pass for RF off).
TEST_P(GeneratorBoolReadTest, OneOrZeroAfterTrimmingAndNothingElse) {
    const auto& [read, answer] = GetParam();
    ScriptedGenerator g;
    // A "\n" is appended to every answer, so "1\r" arrives as "1\r\n" and "" arrives as a bare
    // newline.
    g.transport->answer(read.command, QByteArray(answer.first) + "\n");
    if (answer.second)
        EXPECT_EQ(read.call(g.generator), *answer.second) << "answer '" << answer.first << "'";
    else
        EXPECT_THROW(read.call(g.generator), ParseError) << "answer '" << answer.first << "'";
    // The query must be the only message, whether the read succeeds or throws.
    EXPECT_EQ(g.transport->messages(), std::vector<std::string>{read.command});
}

// Five queries times seven answers give 35 cases; "ON" reads as true, while "" and "11" must
// throw.
INSTANTIATE_TEST_SUITE_P(
    Answers, GeneratorBoolReadTest,
    ::testing::Combine(
        ::testing::Values(
            BoolReadCase{"on", [](Generator& g) { return g.on(); }, "OUTP:STAT?"},
            BoolReadCase{"modulation", [](Generator& g) { return g.modulation(); },
                         "SOUR1:IQ:STAT?"},
            BoolReadCase{"iq_swap", [](Generator& g) { return g.iq_swap(); }, "SOUR1:IQ:SWAP?"},
            BoolReadCase{"adjust",
                         [](Generator& g) { return g.adjust_iq_modulator_current_frequency(); },
                         "CAL1:IQM:LOC?"},
            BoolReadCase{"compensate", [](Generator& g) { return g.compensate_absolute_level(); },
                         "SOUR1:CORR:FRES:RF:USER:ALEV:STAT?"}),
        ::testing::Values(std::make_pair("1", std::optional<bool>(true)),
                          std::make_pair(" 1 ", std::optional<bool>(true)),
                          std::make_pair("1\r", std::optional<bool>(true)),
                          std::make_pair("0", std::optional<bool>(false)),
                          std::make_pair("ON", std::optional<bool>(true)),
                          std::make_pair("", std::optional<bool>()),
                          std::make_pair("11", std::optional<bool>()))),
    bool_read_case_name);

struct NumberReadCase {
    const char* name;
    std::function<double(Generator&)> call;
    const char* command;
    const char* answer;
    double value;
};

class GeneratorNumberReadTest : public ::testing::TestWithParam<NumberReadCase> {};

TEST_P(GeneratorNumberReadTest, ReadsTrimmedDouble) {
    ScriptedGenerator g;
    // Unlike the boolean reads, the answer is sent exactly as written, with its own terminator, so
    // "\r\n" and surrounding blanks are exercised too.
    g.transport->answer(GetParam().command, GetParam().answer);
    EXPECT_EQ(GetParam().call(g.generator), GetParam().value);
    EXPECT_EQ(g.transport->messages(), std::vector<std::string>{GetParam().command});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GeneratorNumberReadTest,
    ::testing::Values(NumberReadCase{"frequency", [](Generator& g) { return g.frequency_Hz(); },
                                     "SOUR1:FREQ:CW?", "1000000000\n", 1e9},
                      NumberReadCase{"frequency_exp", [](Generator& g) { return g.frequency_Hz(); },
                                     "SOUR1:FREQ:CW?", " 4.5E+09 \n", 4.5e9},
                      NumberReadCase{"power", [](Generator& g) { return g.power_dBm(); },
                                     "SOUR1:POW:LEV:IMM:AMPL?", "-10.5\n", -10.5},
                      NumberReadCase{"pep", [](Generator& g) { return g.pep_dBm(); },
                                     "SOUR1:POW:PEP?", "-7\r\n", -7.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GeneratorFailure, EmptyOrTextAnswerIsOrdinaryFailureNotTimeout) {
    // "1e400" and "-1e999" lie outside the range of a double and must be refused like text or a
    // list, not read as infinity.
    for (const char* answer : {"\n", "abc\n", "1,2\n", "1e400\n", "-1e999\n"}) {
        ScriptedGenerator g;
        g.transport->answer("SOUR1:POW:PEP?", answer);
        EXPECT_THROW(g.generator.pep_dBm(), ParseError) << answer;
    }
}

TEST(GeneratorFailure, LongAnswerIsQuotedShort) {
    try {
        // The context argument carries its own quotes; the test checks that the message stays
        // under 200 characters while still naming the command, even for a million-character
        // answer.
        scpi_double(std::string(1'000'000, 'x'), "\"SOUR1:POW:PEP?\"");
        ADD_FAILURE() << "no failure";
    } catch (const ParseError& e) {
        const std::string message = e.what();
        // substr keeps the failure output readable if the message is not shortened.
        EXPECT_LT(message.size(), 200u) << message.substr(0, 200);
        EXPECT_NE(message.find("SOUR1:POW:PEP?"), std::string::npos) << message.substr(0, 200);
    }
}

TEST(GeneratorFailure, MissingAnswerIsTimeout) {
    ScriptedGenerator g;
    // No answer is scripted for the query, so the read must end as a timeout rather than a
    // ParseError.
    EXPECT_THROW(g.generator.frequency_Hz(), InstrumentTimeout);
}

TEST(GeneratorAbsoluteLevelCorrection, EmptyAnswerGivesNoValue) {
    ScriptedGenerator g;
    // answer_in_turn gives one answer per successive query. A blank answer means no value
    // (nullopt), "0.5" reads as 0.5, and "x" throws.
    g.transport->answer_in_turn("SOUR1:CORR:FRES:RF:USER:ALEV:VALUE?", {" \n", "0.5\n", "x\n"});
    EXPECT_EQ(g.generator.absolute_level_correction(), std::nullopt);
    EXPECT_EQ(g.generator.absolute_level_correction(), 0.5);
    EXPECT_THROW(g.generator.absolute_level_correction(), ParseError);
}

TEST(GeneratorUpload, CopiesIntoVarUserAndReturnsToFolderItFound) {
    QTemporaryDir dir;
    const QString path = dir.filePath("corr.uco");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Three bytes, so the data block below is "#13": one length digit, length 3, then the bytes
    // "a\nb".
    file.write("a\nb");
    file.close();

    ScriptedGenerator g;
    // The folder answer is quoted; the final command must return to it with the quotes removed and
    // put in single quotes.
    g.transport->answer("MMEM:CDIR?", "\"/home/op\"\n");
    g.generator.upload_user_file(path.toStdString());
    EXPECT_EQ(g.transport->messages(),
              (std::vector<std::string>{"MMEM:CDIR?", "MMEM:CDIR '/var/user'",
                                        "MMEM:DATA 'corr.uco',#13a\nb", "MMEM:CDIR '/home/op'"}));
}

TEST(GeneratorUpload, FailureStopsAtOnceAndLeavesFolder) {
    ScriptedGenerator g;
    // Here the folder answer is unquoted. The file does not exist, so the upload fails after
    // changing to /var/user and sends no command to change back.
    g.transport->answer("MMEM:CDIR?", "/home/op\n");
    EXPECT_THROW(g.generator.upload_user_file("/no/such/file.uco"), InstrumentError);
    EXPECT_EQ(g.transport->messages(),
              (std::vector<std::string>{"MMEM:CDIR?", "MMEM:CDIR '/var/user'"}));
}

TEST(GeneratorUpload, RefusesNamesThatWouldChangeTheCommand) {
    ScriptedGenerator g;
    // Each path contains a single quote, a newline or a double quote, any of which would end or
    // split the quoted argument of the command.
    for (const char* path : {"/var/it's", "/var/a\nb", "/var/\"x\""})
        EXPECT_THROW(g.generator.file().cd(path), PreconditionError) << path;
    EXPECT_THROW(g.generator.file().upload_file("/tmp/a'b.uco"), PreconditionError);
    // Refusals happen before any message is sent, including the folder query.
    EXPECT_TRUE(g.transport->messages().empty());
}

}  // namespace
