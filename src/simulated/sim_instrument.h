#pragma once

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulated/scpi_message.h"
#include "simulated/scpi_parser.h"

namespace simulated {

// A simulated instrument that answers SCPI text from its state in memory. It counts as
// connected from open() until close(); every command that needs the connection fails with
// InstrumentTimeout "timed out" while it is closed. Unknown commands and bad arguments go to
// the error queue ("SYST:ERR?") and get no answer, as on a real instrument.
//
// A message may hold several program units ("FREQ 1 GHz;:OUTP ON"); the answers of its
// queries go back together, separated by ";", in one line. Each kind lists its commands in a
// table of its own; the common commands (*IDN?, *RST, *CLS, *ESR?, *ESE, *STB?, *SRE, *OPC,
// *OPC?, *WAI, *TST?, *OPT?) and SYSTem:ERRor[:NEXT]?, :ALL? and :COUNt? are every kind's. A
// header that names no command is -113 "Undefined header"; one that names a command with a
// suffix it lacks ("SOUR2") is -114 "Header suffix out of range".
//
// Its link uses it from one thread; others may read a copy of its settings at any time (the
// kinds' snapshot accessors, as the simulated sensor reads the bench): a message is carried out
// whole under the instrument's lock, which those accessors take too.
class Instrument {
  public:
    Instrument();
    virtual ~Instrument() = default;
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    void open() { connected_ = true; }
    void close() { connected_ = false; }
    bool connected() const { return connected_; }
    void assert_connected() const;

    const std::string& identity() const { return identity_; }
    const std::string& options() const { return options_; }

    // Whether *RST puts the instrument back to its start settings, as a real one does. Off for
    // the debug mode's instruments, whose preset keeps every setting.
    bool resets_on_rst() const { return resets_on_rst_; }
    void set_resets_on_rst(bool v) { resets_on_rst_ = v; }

    // Carries out one message: the answer with its line end, or nothing for a command.
    QByteArray handle(const ScpiMessage& message);

  protected:
    // Held while a message is carried out: a snapshot taken under it is one consistent state.
    std::unique_lock<std::mutex> lock_state() const {
        return std::unique_lock<std::mutex>(state_mutex_);
    }

    // One entry of a command table: the header and what its command and query forms do.
    struct Command {
        explicit Command(const char* pattern, bool link = true)
            : header(pattern), needs_link(link) {}

        HeaderPattern header;
        bool needs_link = true;  // fails "timed out" while the instrument is closed
        std::function<void(const ProgramUnit&)> set;          // none: there is no command form
        std::function<QByteArray(const ProgramUnit&)> query;  // none: there is no query form
    };

    void add_commands(std::vector<Command> commands);
    // Puts the kind's settings back to their start values (*RST when resets_on_rst()).
    virtual void reset_settings() {}

    // Table entries of the usual shapes.
    // A boolean setting: "<header> ON|OFF|1|0" and "<header>?" ("1" or "0").
    static Command flag(const char* header, bool& state);
    // A number in `unit`: "<header> <value>[<suffix>]|MIN|MAX|DEF" refused outside `range`
    // (when it holds one), and "<header>? [MIN|MAX|DEF]"; DEFault is `default_value`.
    static Command quantity(const char* header, double& state, ScpiUnit unit,
                            const std::optional<Range>& range, double default_value);
    // A whole number without a unit, as quantity() takes it, rounded to a whole number and
    // answered as one ("16").
    static Command count(const char* header, double& state, const std::optional<Range>& range,
                         double default_value);
    // A command without parameters and without a query form: "<header>".
    static Command action(const char* header, bool needs_link, std::function<void()> act);
    // A query alone.
    static Command reading(const char* header, std::function<QByteArray()> answer,
                           bool needs_link = true);

    void push_error(int code, const std::string& text);
    // The answer's element for a block of bytes: "#<digits><count><bytes>".
    static QByteArray block(const QByteArray& data);
    static QByteArray text(std::string_view text);
    // The one parameter of `unit`; ScpiError -109 or -108 when it has none or more.
    static const std::string& single_parameter(const ProgramUnit& unit);
    static void no_parameters(const ProgramUnit& unit);

    std::string identity_;
    std::string options_;

  private:
    // quantity() and count(): `whole` rounds what is set and answers a whole number.
    static Command number_setting(const char* header, double& state, ScpiUnit unit,
                                  const std::optional<Range>& range, double default_value,
                                  bool whole);
    // The table entry that a unit's header names, in the form it asks for; none when unknown.
    const Command* find(const ProgramUnit& unit, const std::vector<WrittenNode>& nodes) const;
    // Whether the header names a command but with a suffix it does not have ("SOUR2:FREQ" on a
    // one-channel generator).
    bool suffix_out_of_range(const ProgramUnit& unit, const std::vector<WrittenNode>& nodes) const;
    void run(const ProgramUnit& unit, std::vector<WrittenNode>& path, QByteArray& answer,
             bool& answered);
    void add_common_commands();
    std::uint8_t status_byte() const;

    mutable std::mutex state_mutex_;
    std::vector<Command> commands_;
    std::deque<std::string> errors_;
    bool connected_ = false;
    bool resets_on_rst_ = false;
    std::uint8_t event_status_ = 0;            // the standard event status register
    std::uint8_t event_status_enable_ = 0;     // *ESE
    std::uint8_t service_request_enable_ = 0;  // *SRE
};

}  // namespace simulated
