// The forms of SCPI that scripts write, against xmu-bench-sim over TCP, and the pieces of the
// simulated instruments' parser on their own.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulated/scpi_parser.h"
#include "support/bench_sim_process.h"
#include "support/qt_app.h"
#include "support/temp_home.h"

namespace {

// Runs SCPI lines over TCP against one bench simulator process that the suite starts once, then
// tests the parser's number reading and header matching directly. For each Form row, a new
// ScpiClient connects to one instrument's port, sends the row's lines and makes one query. It then
// drains the error queue with two SYST:ERR? queries. ScpiRanges starts its own simulator with
// range and band options. The NumericValue, HeaderMatch and HeaderNodes tests call simulated
// functions in process and check either values or ScpiError codes. kNoError is the reply to
// SYST:ERR? when the queue is empty.
const char* const kNoError = "0,\"No error\"";

// A client that writes lines and reads answer lines as a script does, with a deadline.
class ScpiClient {
  public:
    // Connects to the simulator on localhost and waits up to ten seconds; a failure is only
    // recorded in connected_, so callers must check connected() before relying on the socket.
    explicit ScpiClient(int port) {
        socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        connected_ = socket_.waitForConnected(10000);
    }
    bool connected() const { return connected_; }

    // Each call is one message: the line feed is its terminator. The result of waitForBytesWritten
    // is ignored, so a failed write only shows later as a missing answer.
    void send(const std::string& line) {
        socket_.write(QByteArray::fromStdString(line + "\n"));
        socket_.waitForBytesWritten(10000);
    }
    // The next line that comes, without its line feed; none when nothing comes in time.
    std::optional<std::string> answer(int timeout_ms = 5000) {
        // One deadline covers the whole loop, so several partial arrivals share the budget instead
        // of each waiting the full timeout.
        QDeadlineTimer deadline(timeout_ms);
        // readyRead can fire with only part of a line, so it keeps waiting until a complete line
        // with its line feed is buffered or the deadline passes.
        while (!socket_.canReadLine())
            if (deadline.hasExpired() || !socket_.waitForReadyRead(int(deadline.remainingTime())))
                return std::nullopt;
        QByteArray line = socket_.readLine();
        // canReadLine guaranteed a line feed, so chop(1) removes exactly that byte; any carriage
        // return before it would stay in the answer.
        line.chop(1);
        return line.toStdString();
    }
    // Stands in "<no answer>" on a timeout so EXPECT_EQ prints a readable mismatch instead of
    // comparing an empty optional.
    std::string query(const std::string& line) {
        send(line);
        return answer().value_or("<no answer>");
    }

  private:
    // Used only through the blocking waitFor calls, so no Qt event loop has to run during a test.
    QTcpSocket socket_;
    bool connected_ = false;
};

enum class Port { If, Lo, Xmu, Sensor };

// Maps a Port to the simulator's listening port. Xmu breaks out of the switch to the final return,
// so every path returns a value.
int port_of(const BenchSimProcess& bench, Port port) {
    switch (port) {
        case Port::If:
            return bench.if_port();
        case Port::Lo:
            return bench.lo_port();
        case Port::Sensor:
            return bench.sensor_port();
        case Port::Xmu:
            break;
    }
    return bench.xmu_port();
}

// Lines sent to a fresh instrument, then one query: its answer, and the one error queued.
struct Form {
    // Becomes the gtest parameter name through the generator lambda, so it must be unique and use
    // only letters, digits and underscores.
    const char* name;
    Port port;
    // Each line is sent without reading any reply, so output from a command that should be silent
    // would be read in place of the query's answer.
    std::vector<const char*> sent;
    // May be a compound message; its answer is then the individual replies joined by ';', e.g.
    // "1;1".
    const char* query;
    const char* answer;
    // The expected first SYST:ERR? reply. The default kNoError means the row expects no queued
    // error at all.
    const char* error = kNoError;
};

// All rows share one simulator held in static members, so a slow process start happens once. The
// rows still expect start values such as 1 GHz and -10 dBm on each new connection.
class ScpiForms : public ::testing::TestWithParam<Form> {
  protected:
    // The core application is ensured before any Qt object is made, and home_ is created before
    // bench_ so the process starts with the temporary home in place.
    static void SetUpTestSuite() {
        ensure_core_application();
        home_ = std::make_unique<TempHome>();
        bench_ =
            std::make_unique<BenchSimProcess>(QStringList{"--fresh-state", "--sensor-port", "0"});
    }
    // Destroys in reverse order of creation, so the simulator goes before the temporary home it
    // was started with.
    static void TearDownTestSuite() {
        bench_.reset();
        home_.reset();
    }
    static std::unique_ptr<TempHome> home_;
    static std::unique_ptr<BenchSimProcess> bench_;
};
// Definitions for the static members declared in the fixture; both start empty until
// SetUpTestSuite runs.
std::unique_ptr<TempHome> ScpiForms::home_;
std::unique_ptr<BenchSimProcess> ScpiForms::bench_;

TEST_P(ScpiForms, AnswerAndErrorQueue) {
    const Form& form = GetParam();
    ScpiClient client(port_of(*bench_, form.port));
    // ASSERT stops the row at once, because sends and queries on an unconnected socket would only
    // produce misleading failures.
    ASSERT_TRUE(client.connected());
    for (const char* line : form.sent) client.send(line);
    // A command that answered by mistake would show here in place of the query's answer.
    EXPECT_EQ(client.query(form.query), form.answer);
    // The first SYST:ERR? reply is the oldest queued entry. The second query must report no error,
    // so a row that queues two errors fails here.
    EXPECT_EQ(client.query("SYST:ERR?"), form.error);
    EXPECT_EQ(client.query("SYST:ERR?"), kNoError);
}

// Replies in SYST:ERR?'s code,"message" form, shared by the rows that expect a refusal.
const char* const kOutOfRange = "-222,\"Data out of range\"";
const char* const kUndefined = "-113,\"Undefined header\"";
const char* const kSuffixOutOfRange = "-114,\"Header suffix out of range\"";
const char* const kIllegal = "-224,\"Illegal parameter value\"";

// Several expected answers follow from the IEEE 488.2 registers and unit arithmetic. "-20 DBW" is
// -20 + 30 = 10 dBm. In status_byte_summaries, *ESE 16 enables the execution-error bit, so the
// status byte holds 4 (error available) + 32 (event summary) + 64 (request, enabled by *SRE 32) =
// 100. *ESR? reads 32 after a command error and 16 after an execution error.
INSTANTIATE_TEST_SUITE_P(
    OverTcp, ScpiForms,
    ::testing::Values(
        // Long and short forms, any case, a leading colon, optional nodes and suffixes.
        Form{"long_form",
             Port::If,
             {"SOURce1:FREQuency:CW 1.5 GHz"},
             "SOUR1:FREQ:CW?",
             "1500000000.0"},
        Form{"short_form_leading_colon",
             Port::If,
             {":SOUR1:FREQ:CW 2.25 GHz"},
             ":SOURce1:FREQuency:CW?",
             "2250000000.0"},
        Form{"any_case", Port::Lo, {"sour:Freq:cw 750mhz"}, "freq?", "750000000.0"},
        Form{"optional_source_and_cw",
             Port::If,
             {"FREQ 1.5GHz"},
             "SOURce:FREQuency:CW?",
             "1500000000.0"},
        Form{"optional_level_nodes", Port::If, {"POW -11"}, "SOUR1:POW:LEV:IMM:AMPL?", "-11.0"},
        Form{"every_level_node",
             Port::Lo,
             {"SOURce1:POWer:LEVel:IMMediate:AMPLitude -3.5 dBm"},
             "POW?",
             "-3.5"},
        Form{"optional_state", Port::If, {"OUTP ON"}, "OUTPut1:STATe?", "1"},
        Form{"iq_state_and_swap",
             Port::If,
             {"IQ on", "SOUR:IQ:SWAP:STAT 1"},
             "SOUR1:IQ:STAT?;SWAP?",
             "1;1"},
        Form{"suffix_other_than_1",
             Port::If,
             {"SOUR2:FREQ 2 GHz"},
             "FREQ?",
             "1000000000.0",
             kSuffixOutOfRange},
        Form{"output_suffix_out_of_range", Port::Lo, {"OUTP2 ON"}, "OUTP?", "0", kSuffixOutOfRange},
        Form{"converter_suffix_out_of_range",
             Port::Xmu,
             {"SOUR2:FREQ:CHAN BAND2"},
             "FREQ:CHAN?",
             "BAND1",
             kSuffixOutOfRange},
        Form{"query_with_suffix_out_of_range_drops_the_rest",
             Port::If,
             {"OUTP2?;:FREQ 2 GHz"},
             "FREQ?",
             "1000000000.0",
             kSuffixOutOfRange},
        Form{"unknown_query_is_told_in_the_queue",
             Port::If,
             {"SOUR:FREQ:STEP?"},
             "*OPC?",
             "1",
             kUndefined},
        // Values: units with SI prefixes, booleans, MIN and MAX.
        Form{"kilohertz", Port::If, {"FREQ 2500 kHz"}, "FREQ?", "2500000.0"},
        Form{"mega_written_ma", Port::If, {"FREQ 12 MAHZ"}, "FREQ?", "12000000.0"},
        Form{"exponent_and_prefix", Port::If, {"FREQ +2.5e-3GHz"}, "FREQ?", "2500000.0"},
        Form{"milliwatt", Port::If, {"POW 10 mW"}, "POW?", "10.0"},
        Form{"dBW", Port::If, {"POW -20 DBW"}, "POW?", "10.0"},
        Form{"boolean_words_and_digits", Port::If, {"OUTP 1", "OUTP off"}, "OUTP?", "0"},
        Form{"frequency_max", Port::If, {"FREQ MAX"}, "FREQ?", "40000000000.0"},
        Form{"level_minimum", Port::Lo, {"POW MINimum"}, "POW?", "-130.0"},
        Form{"query_min_max", Port::If, {}, "FREQ? MIN;:POW? MAX", "100000.0;30.0"},
        // DEFault: the instrument's start value of a numeric setting.
        Form{"frequency_default", Port::If, {"FREQ 3 GHz", "FREQ DEF"}, "FREQ?", "1000000000.0"},
        Form{"level_default_long_form", Port::Lo, {"POW 5", "POW DEFault"}, "POW?", "-10.0"},
        Form{"query_default", Port::If, {"POW 5"}, "POW? DEF;FREQ? def", "-10.0;1000000000.0"},
        Form{"default_of_no_number", Port::If, {"OUTP DEF"}, "OUTP?", "0", kIllegal},
        // What lab scripts set or ask of a signal generator besides its level and frequency.
        Form{"frequency_mode_cw", Port::If, {"FREQ:MODE CW"}, "FREQ:MODE?", "CW"},
        Form{"frequency_mode_fixed_is_cw", Port::Lo, {"SOUR:FREQ:MODE FIX"}, "FREQ:MODE?", "CW"},
        Form{"frequency_mode_sweep_refused",
             Port::If,
             {"FREQ:MODE SWE"},
             "FREQ:MODE?",
             "CW",
             kIllegal},
        Form{"alc_on_at_start", Port::If, {}, "POW:ALC?", "1"},
        Form{"alc_off_and_state_form", Port::Lo, {"POW:ALC OFF"}, "SOUR:POW:ALC:STAT?", "0"},
        Form{"alc_back_on_reset", Port::If, {"POW:ALC 0", "*RST"}, "POW:ALC?", "1"},
        Form{"level_unit", Port::If, {}, "UNIT:POW?;:POW:UNIT?", "DBM;DBM"},
        Form{"level_unit_other_refused", Port::If, {"UNIT:POW V"}, "UNIT:POW?", "DBM", kIllegal},
        Form{"every_error_at_once",
             Port::If,
             {"FREQ 1 THz", "BOGUS"},
             "SYST:ERR:ALL?",
             "-222,\"Data out of range\",-113,\"Undefined header\""},
        Form{"every_error_of_none", Port::Lo, {}, "SYSTem:ERRor:ALL?", kNoError},
        // A "#" and a digit in a quoted string begin no block: the message goes on after it.
        Form{"hash_digit_in_a_quoted_string",
             Port::If,
             {"OUTP \"run #12ab\";:POW -4"},
             "POW?",
             "-4.0",
             kIllegal},
        Form{"hash_digit_in_a_single_quoted_string",
             Port::If,
             {"OUTP 'take #9';:FREQ 2 GHz"},
             "FREQ?",
             "2000000000.0",
             kIllegal},
        // Compound messages and their path.
        Form{"compound",
             Port::If,
             {"FREQ 2 GHz;POW -5;:OUTP ON"},
             "FREQ?;POW?;:OUTP?",
             "2000000000.0;-5.0;1"},
        Form{"compound_path_from_branch",
             Port::If,
             {"SOUR:FREQ 3 GHz;POW -4"},
             "SOUR:POW?;FREQ?",
             "-4.0;3000000000.0"},
        Form{"compound_path_stays_in_branch",
             Port::If,
             {"SOUR:FREQ:CW 3 GHz;POW -4"},
             "FREQ?;POW?",
             "3000000000.0;-10.0",
             kUndefined},
        Form{
            "common_command_keeps_path", Port::If, {"SOUR:FREQ 3 GHz;*OPC;POW -4"}, "POW?", "-4.0"},
        Form{"command_error_drops_rest",
             Port::If,
             {"FREQ 3 GHz;BOGUS;POW -4"},
             "FREQ?;POW?",
             "3000000000.0;-10.0",
             kUndefined},
        Form{"execution_error_goes_on",
             Port::If,
             {"FREQ 3 THz;POW -4"},
             "FREQ?;POW?",
             "1000000000.0;-4.0",
             kOutOfRange},
        // Ranges and refused values: the setting stays.
        Form{"frequency_too_high", Port::If, {"FREQ 1 THz"}, "FREQ?", "1000000000.0", kOutOfRange},
        Form{"frequency_zero", Port::Lo, {"FREQ 0 Hz"}, "FREQ?", "1000000000.0", kOutOfRange},
        Form{"level_too_high", Port::If, {"POW 31 dBm"}, "POW?", "-10.0", kOutOfRange},
        Form{"level_too_low", Port::Lo, {"POW -140"}, "POW?", "-10.0", kOutOfRange},
        Form{"not_a_number",
             Port::If,
             {"FREQ abc"},
             "FREQ?",
             "1000000000.0",
             "-104,\"Data type error\""},
        Form{"wrong_unit",
             Port::If,
             {"FREQ 1 dBm"},
             "FREQ?",
             "1000000000.0",
             "-131,\"Invalid suffix\""},
        Form{"not_a_boolean",
             Port::If,
             {"OUTP MAYBE"},
             "OUTP?",
             "0",
             "-224,\"Illegal parameter value\""},
        Form{"missing_value",
             Port::If,
             {"FREQ"},
             "FREQ?",
             "1000000000.0",
             "-109,\"Missing parameter\""},
        Form{"two_values",
             Port::If,
             {"FREQ 1,2"},
             "FREQ?",
             "1000000000.0",
             "-108,\"Parameter not allowed\""},
        // Common commands and the status registers.
        Form{"identity_any_case", Port::Lo, {}, "*idn?", "Koravel,TGX200,123,456"},
        Form{"reset_restores_start_values",
             Port::If,
             {"FREQ 2 GHz;POW 0;:OUTP ON;:IQ:STAT ON;SWAP ON", "*RST"},
             "FREQ?;POW?;:OUTP?;:IQ:STAT?;SWAP?",
             "1000000000.0;-10.0;0;0;0"},
        Form{"operation_complete", Port::If, {"*OPC"}, "*ESR?;*ESR?", "1;0"},
        Form{"event_status_after_command_error",
             Port::If,
             {"FREQ:BOGUS 1"},
             "*ESR?",
             "32",
             kUndefined},
        Form{"event_status_after_execution_error",
             Port::If,
             {"FREQ 1 THz"},
             "*ESR?",
             "16",
             kOutOfRange},
        Form{"status_byte_error_available", Port::If, {"FREQ 1 THz"}, "*STB?", "4", kOutOfRange},
        Form{"status_byte_summaries",
             Port::If,
             {"*ESE 16;*SRE 32", "FREQ 1 THz"},
             "*STB?;*ESE?;*SRE?",
             "100;16;32",
             kOutOfRange},
        Form{"clear_status", Port::If, {"FREQ 1 THz", "*CLS"}, "*STB?;*ESR?", "0;0"},
        Form{"register_out_of_range", Port::If, {"*ESE 256"}, "*ESE?", "0", kOutOfRange},
        Form{"wait_opc_test", Port::If, {"*WAI"}, "*OPC?;*TST?", "1;0"},
        Form{"error_queue_long_form", Port::Lo, {"FREQ 1 THz"}, "SYSTem:ERRor:NEXT?", kOutOfRange},
        // The converter.
        Form{"band_long_form_any_case",
             Port::Xmu,
             {"SOURce:FREQuency:CHANnel band2"},
             "FREQ:CHAN?",
             "BAND2"},
        Form{"gain_state_optional_node", Port::Xmu, {"INP:GAIN hi"}, "INPUT:GAIN:STAT?", "HI"},
        Form{"unknown_band",
             Port::Xmu,
             {"SOUR:FREQ:CHAN BAND2", "SOUR:FREQ:CHAN BAND9"},
             "SOUR:FREQ:CHAN?",
             "BAND2",
             kOutOfRange},
        Form{"unknown_gain_state",
             Port::Xmu,
             {"INP:GAIN:STAT MID"},
             "INP:GAIN:STAT?",
             "LO",
             kOutOfRange},
        Form{"converter_reset",
             Port::Xmu,
             {"SOUR:FREQ:CHAN BAND4;:INP:GAIN HI;:ROUT:CLOS 2", "*RST"},
             "SOUR:FREQ:CHAN?;:INP:GAIN?;:ROUT:CLOS:STAT?",
             "BAND1;LO;0,0,0,0,0,0,0,0,0,0,0,0"},
        // One field per output, before any output was switched too.
        Form{"outputs_at_start", Port::Xmu, {}, "ROUT:CLOS:STAT?", "0,0,0,0,0,0,0,0,0,0,0,0"},
        Form{"channel_list",
             Port::Xmu,
             {"ROUT:CLOS (@1,3:4)", "ROUT:OPEN 3"},
             "ROUT:CLOS:STAT?",
             "1,0,0,1,0,0,0,0,0,0,0,0"},
        Form{"no_such_output",
             Port::Xmu,
             {"ROUT:CLOS (@12:13)"},
             "ROUT:CLOS:STAT?",
             "0,0,0,0,0,0,0,0,0,0,0,0",
             kOutOfRange},
        // The sensor: a count is a whole number; a triggered measurement is read at once.
        Form{"sensor_average_count", Port::Sensor, {"SENS:AVER:COUN 16"}, "AVER:COUN?", "16"},
        Form{"sensor_average_count_rounded", Port::Sensor, {"AVER:COUN 7.6"}, "AVER:COUN?", "8"},
        Form{"sensor_average_count_limit", Port::Sensor, {}, "AVER:COUN? MAX", "1024"},
        Form{"sensor_init_then_fetch", Port::Sensor, {"INIT:CONT OFF"}, "INIT;FETC?", "-70.0"},
        Form{"sensor_init_immediate", Port::Sensor, {"INIT:IMM"}, "FETCh?", "-70.0"},
        Form{"temperatures_in_one_message",
             Port::Xmu,
             {},
             "MEASure:TEMPerature3?;TEMP1?;TEMP?",
             "25.0;30.0;30.0"}),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// Ranges and bands are the bench's options; each generator keeps to its own.
TEST(ScpiRanges, OptionsSetEachInstrumentsRange) {
    // Uses its own TempHome and simulator, so the range and band options here do not affect the
    // shared OverTcp process.
    ensure_core_application();
    TempHome home;
    BenchSimProcess bench({"--lo-frequency-range", "10MHz,20GHz", "--lo-level-range", "-20,25",
                           "--bands", "LOW,HIGH"});
    ScpiClient lo(bench.lo_port()), if_gen(bench.if_port()), xmu(bench.xmu_port());
    // Both values fall outside the LO's configured ranges, so frequency and level keep their start
    // values and two errors are queued. The count of 2 is checked below, and MIN and MAX report
    // the configured bounds.
    lo.send("FREQ 30 GHz;POW 26");
    EXPECT_EQ(lo.query("FREQ?;POW?;FREQ? MIN;FREQ? MAX;POW? MIN"),
              "1000000000.0;-10.0;10000000.0;20000000000.0;-20.0");
    EXPECT_EQ(lo.query("SYST:ERR:COUN?"), "2");
    // The same values sent to the IF generator are accepted because no range option was given for
    // it. Its default maximums seen in OverTcp are 40 GHz and 30 dBm.
    if_gen.send("FREQ 30 GHz;POW 26");
    EXPECT_EQ(if_gen.query("FREQ?;POW?"), "30000000000.0;26.0");
    // Band names come from --bands. "high" in lower case is taken and answered upper case. BAND1
    // is not among the configured bands, so it is refused with -222 and HIGH remains.
    xmu.send("FREQ:CHAN high");
    EXPECT_EQ(xmu.query("FREQ:CHAN?"), "HIGH");
    xmu.send("FREQ:CHAN BAND1");
    EXPECT_EQ(xmu.query("FREQ:CHAN?;:SYST:ERR?"), std::string("HIGH;") + kOutOfRange);
}

// Numbers with their units, as the parser reads them on its own.
struct NumberCase {
    const char* text;
    simulated::ScpiUnit unit;
    // On error rows the expected code is stored as a double and cast back to int when compared, so
    // -131 becomes -131.0 and back.
    double value;  // or the error code when `error`
    bool error = false;
};

class NumericValue : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumericValue, ReadsValueOrRefuses) {
    const NumberCase& c = GetParam();
    // One range serves every row: MIN gives -50 and MAX gives 5e10. "51 GHz" is 5.1e10, above the
    // maximum, so it is refused with -222.
    const simulated::Range range{-50.0, 5e10};
    if (!c.error) {
        // EXPECT_DOUBLE_EQ allows a few ULPs of difference, so a value built as mantissa times
        // prefix, such as 1.5 × 1e9, still compares equal.
        EXPECT_DOUBLE_EQ(simulated::numeric_value(c.text, c.unit, range), c.value) << c.text;
        return;
    }
    // An error row passes only if ScpiError is thrown with the right code. Returning normally
    // records a failure, and any other exception type escapes and fails the test.
    try {
        simulated::numeric_value(c.text, c.unit, range);
        ADD_FAILURE() << c.text << " was taken";
    } catch (const simulated::ScpiError& e) {
        EXPECT_EQ(e.code(), static_cast<int>(c.value)) << c.text;
    }
}

using simulated::ScpiUnit;
// Power rows convert to dBm as 10·log10 of milliwatts. "1 W" is 1000 mW, giving 30. "100 uW" is
// 0.1 mW, giving -10. "1 MW" is read as milliwatt, giving 0. "0 W" has no logarithm and the row
// expects -222, as does "1e400", which is beyond double range.
INSTANTIATE_TEST_SUITE_P(
    Table, NumericValue,
    ::testing::Values(
        NumberCase{"1.5 GHz", ScpiUnit::hertz, 1.5e9},
        NumberCase{" 4500000000.0 Hz ", ScpiUnit::hertz, 4.5e9},
        NumberCase{"250MHZ", ScpiUnit::hertz, 2.5e8},  // MHZ is mega, not milli
        NumberCase{"3 khz", ScpiUnit::hertz, 3e3}, NumberCase{"2e3", ScpiUnit::hertz, 2e3},
        NumberCase{".5E+1GHZ", ScpiUnit::hertz, 5e9}, NumberCase{"-7 dBm", ScpiUnit::dBm, -7.0},
        NumberCase{"9e-05 dBm", ScpiUnit::dBm, 9e-05}, NumberCase{"1 W", ScpiUnit::dBm, 30.0},
        NumberCase{"100 uW", ScpiUnit::dBm, -10.0}, NumberCase{"max", ScpiUnit::hertz, 5e10},
        NumberCase{"MINIMUM", ScpiUnit::dBm, -50.0},
        NumberCase{"1 MW", ScpiUnit::dBm, 0.0},  // milliwatt: case is no guide
        NumberCase{"1 GHz", ScpiUnit::dBm, -131, true},
        NumberCase{"1 XHZ", ScpiUnit::hertz, -131, true},
        NumberCase{"1 Hz2", ScpiUnit::hertz, -131, true}, NumberCase{"5", ScpiUnit::none, 5.0},
        NumberCase{"5 Hz", ScpiUnit::none, -131, true},
        NumberCase{"ON", ScpiUnit::hertz, -104, true},
        NumberCase{"e5", ScpiUnit::hertz, -104, true}, NumberCase{"", ScpiUnit::hertz, -109, true},
        NumberCase{"0 W", ScpiUnit::dBm, -222, true},
        NumberCase{"51 GHz", ScpiUnit::hertz, -222, true},
        NumberCase{"1e400", ScpiUnit::hertz, -222, true}));

// Without a range, MAX has nothing to stand for and is refused with -224. A plain number is then
// unbounded, so even 1e12 Hz is taken.
TEST(NumericValue, MinAndMaxNeedARange) {
    try {
        simulated::numeric_value("MAX", ScpiUnit::hertz, std::nullopt);
        ADD_FAILURE() << "MAX taken without a range";
    } catch (const simulated::ScpiError& e) {
        EXPECT_EQ(e.code(), -224);
    }
    EXPECT_EQ(simulated::numeric_value("1e12", ScpiUnit::hertz, std::nullopt), 1e12);
}

// Headers as written against a table's header.
struct HeaderCase {
    // In patterns, brackets mark optional nodes and upper case marks the short form. From the
    // rows, only the full long or short spelling matches ("SOURC" does not), and a header written
    // without a suffix counts as suffix 1.
    const char* pattern;
    const char* written;
    bool matches;
};

class HeaderMatch : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderMatch, MatchesOnlyItsForms) {
    const HeaderCase& c = GetParam();
    // Starts with an empty path for each row, so every written header is resolved from the root.
    std::vector<simulated::WrittenNode> path;
    const auto nodes = simulated::header_nodes(c.written, path);
    EXPECT_EQ(simulated::HeaderPattern(c.pattern).matches(nodes), c.matches)
        << c.pattern << " / " << c.written;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderMatch,
    ::testing::Values(
        HeaderCase{"[SOURce1]:FREQuency[:CW]", "SOUR1:FREQ:CW", true},
        HeaderCase{"[SOURce1]:FREQuency[:CW]", "source:frequency", true},
        HeaderCase{"[SOURce1]:FREQuency[:CW]", ":FREQ", true},
        HeaderCase{"[SOURce1]:FREQuency[:CW]", "CW", false},
        HeaderCase{"[SOURce1]:FREQuency[:CW]", "SOURC:FREQ", false},  // neither form
        HeaderCase{"[SOURce1]:FREQuency[:CW]", "SOUR2:FREQ", false},
        HeaderCase{"[SOURce1]:FREQuency[:CW]", "FREQ:CW:CW", false},
        HeaderCase{"[SOURce1]:POWer[:LEVel][:IMMediate][:AMPLitude]", "POW:AMPL", true},
        HeaderCase{"[SOURce1]:POWer[:LEVel][:IMMediate][:AMPLitude]", "POW:AMPL:LEV", false},
        HeaderCase{"[SOURce1]:IQ[:STATe]", "IQ:SWAP", false},
        HeaderCase{"MEASure:TEMPerature3", "MEAS:TEMP3", true},
        HeaderCase{"MEASure:TEMPerature3", "MEAS:TEMP", false},
        HeaderCase{"MEASure:TEMPerature1", "MEAS:TEMP", true}));

// The path carries the compound-message context. After "SOUR:FREQ:CW" it holds SOUR and FREQ, so
// "MODE" resolves to three nodes. "*OPC" leaves the path as it was, and a leading colon resets it
// to the root, leaving it empty after the single node OUTP.
TEST(HeaderNodes, PathFollowsTheLastHeaderUnlessCommonOrFromTheRoot) {
    std::vector<simulated::WrittenNode> path;
    simulated::header_nodes("SOUR:FREQ:CW", path);
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(simulated::header_nodes("MODE", path).size(), 3u);  // SOUR:FREQ:MODE
    simulated::header_nodes("*OPC", path);
    EXPECT_EQ(path.size(), 2u);
    EXPECT_EQ(simulated::header_nodes(":OUTP", path).size(), 1u);
    EXPECT_TRUE(path.empty());
    // Each malformed header (empty node, trailing or lone colon, leading digit, or a hyphen) must
    // throw ScpiError with -102.
    for (const char* bad : {"SOUR::FREQ", "SOUR:", ":", "1SOUR", "SO-UR"}) {
        try {
            simulated::header_nodes(bad, path);
            ADD_FAILURE() << bad << " taken";
        } catch (const simulated::ScpiError& e) {
            EXPECT_EQ(e.code(), -102) << bad;
        }
    }
}

}  // namespace
