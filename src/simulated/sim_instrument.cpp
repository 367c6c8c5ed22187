/*
 * Carries out SCPI messages against a table of commands. handle() splits a message into program
 * units, and run() resolves each header against the path left by the unit before. find() then
 * picks the first table entry of the asked form, whose set or query callback changes or reads
 * state. A ScpiError goes into a bounded error queue and sets a bit of the standard event status
 * register, which the common commands read and clear. The builders flag(), quantity(), count(),
 * action() and reading() bind callbacks to state by reference, so that state must outlive the
 * table.
 */
#include "simulated/sim_instrument.h"

#include <cmath>

#include "errors.h"
#include "instrument/block.h"
#include "number_text.h"

namespace simulated {

namespace {

// Once this many entries are queued, the last slot is given over to the overflow entry.
constexpr std::size_t max_queued_errors = 10;

// Bits of the standard event status register.
constexpr std::uint8_t operation_complete = 0x01;
constexpr std::uint8_t query_error = 0x04;
constexpr std::uint8_t device_error = 0x08;
constexpr std::uint8_t execution_error = 0x10;
constexpr std::uint8_t command_error = 0x20;
// Bits of the status byte.
constexpr std::uint8_t error_available = 0x04;
constexpr std::uint8_t event_summary = 0x20;
constexpr std::uint8_t request_service = 0x40;

// Codes -100 through -199; these stop the rest of a message in handle().
bool is_command_error(int code) {
    return code <= -100 && code > -200;
}

// A register's value: a number from 0 to 255.
std::uint8_t register_value(const std::string& parameter) {
    // MIN and MAX give 0 and 255, a value outside that range is -222 before the cast, and "32.4"
    // rounds to 32.
    return static_cast<std::uint8_t>(
        std::lround(numeric_value(parameter, ScpiUnit::none, Range{0.0, 255.0})));
}

}  // namespace

Instrument::Instrument()
    : identity_("Koravel,Model,FirmwareVersion,SerialNo"), options_("option1,option2,option3") {
    // Added first, so the common entries are checked before any entry a kind adds later.
    add_common_commands();
}

void Instrument::assert_connected() const {
    // This is not a ScpiError, so handle() does not catch it: it leaves handle() and nothing goes
    // to the error queue.
    if (!connected_) throw InstrumentTimeout("timed out");
}

QByteArray Instrument::text(std::string_view text) {
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

QByteArray Instrument::block(const QByteArray& data) {
    QByteArray bytes = block_header(static_cast<std::size_t>(data.size()));
    bytes.reserve(bytes.size() + data.size() + 1);
    bytes.append(data);
    return bytes;
}

const std::string& Instrument::single_parameter(const ProgramUnit& unit) {
    if (unit.parameters.empty()) throw ScpiError(-109, "Missing parameter");
    if (unit.parameters.size() > 1) throw ScpiError(-108, "Parameter not allowed");
    return unit.parameters.front();
}

void Instrument::no_parameters(const ProgramUnit& unit) {
    if (!unit.parameters.empty()) throw ScpiError(-108, "Parameter not allowed");
}

void Instrument::push_error(int code, const std::string& text) {
    // The hundreds range of the code picks the event bit: -222 sets the execution error bit and
    // -113 the command error bit. A code outside -100 to -499 sets none.
    if (is_command_error(code))
        event_status_ |= command_error;
    else if (code <= -200 && code > -300)
        event_status_ |= execution_error;
    else if (code <= -300 && code > -400)
        event_status_ |= device_error;
    else if (code <= -400 && code > -500)
        event_status_ |= query_error;
    // The event bit is still set, but the new error is dropped and the newest entry becomes the
    // overflow entry, so the queue never grows past ten.
    if (errors_.size() >= max_queued_errors) {
        errors_.back() = "-350,\"Queue overflow\"";
        return;
    }
    // Entries are kept in the form SYST:ERR? answers, for example -113,"Undefined header".
    errors_.push_back(std::to_string(code) + ",\"" + text + "\"");
}

std::uint8_t Instrument::status_byte() const {
    std::uint8_t status = 0;
    if (!errors_.empty()) status |= error_available;
    if (event_status_ & event_status_enable_) status |= event_summary;
    // The request bit is left out of the mask, so it never requests itself. With *SRE 32 and an
    // enabled event pending, the byte is 0x20 | 0x40 = 96.
    if (status & service_request_enable_ & ~request_service) status |= request_service;
    return status;
}

void Instrument::add_commands(std::vector<Command> commands) {
    // Order matters: find() returns the first entry that matches.
    for (Command& command : commands) commands_.push_back(std::move(command));
}

Instrument::Command Instrument::flag(const char* header, bool& state) {
    Command command(header);
    command.set = [&state](const ProgramUnit& unit) {
        state = boolean_value(single_parameter(unit));
    };
    command.query = [&state](const ProgramUnit& unit) {
        no_parameters(unit);
        return text(state ? "1" : "0");
    };
    return command;
}

Instrument::Command Instrument::quantity(const char* header, double& state, ScpiUnit unit,
                                         const std::optional<Range>& range, double default_value) {
    return number_setting(header, state, unit, range, default_value, false);
}

Instrument::Command Instrument::count(const char* header, double& state,
                                      const std::optional<Range>& range, double default_value) {
    return number_setting(header, state, ScpiUnit::none, range, default_value, true);
}

Instrument::Command Instrument::number_setting(const char* header, double& state, ScpiUnit unit,
                                               const std::optional<Range>& range,
                                               double default_value, bool whole) {
    Command command(header);
    // A pointer to the caller's range, read at each call, so a range changed later applies. The
    // range must outlive the command.
    const std::optional<Range>* limits = &range;
    const auto read = [unit, limits, default_value, whole](const std::string& parameter) {
        const double value = numeric_value(parameter, unit, *limits, default_value);
        // For count() a value of 15.6 is stored as 16.
        return whole ? std::round(value) : value;
    };
    const auto written = [whole](double value) {
        return text(whole ? std::to_string(std::llround(value)) : number_text(value));
    };
    command.set = [&state, read](const ProgramUnit& u) { state = read(single_parameter(u)); };
    command.query = [&state, read, written](const ProgramUnit& u) {
        // Without a parameter the query answers the current value. With MIN, MAX or DEF it answers
        // what that value would be and leaves the state alone, so "FREQ? MAX" answers the range's
        // maximum.
        if (u.parameters.empty()) return written(state);
        const std::string& which = single_parameter(u);
        // Only MIN, MAX or DEF may follow the query.
        if (which.empty() || !std::isalpha(static_cast<unsigned char>(which.front())))
            throw ScpiError(-104, "Data type error");
        return written(read(which));
    };
    return command;
}

Instrument::Command Instrument::action(const char* header, bool needs_link,
                                       std::function<void()> act) {
    // No query form is set, so "<header>?" finds no entry and is -113.
    Command command(header, needs_link);
    command.set = [act = std::move(act)](const ProgramUnit& unit) {
        no_parameters(unit);
        act();
    };
    return command;
}

Instrument::Command Instrument::reading(const char* header, std::function<QByteArray()> answer,
                                        bool needs_link) {
    Command command(header, needs_link);
    command.query = [answer = std::move(answer)](const ProgramUnit& unit) {
        no_parameters(unit);
        return answer();
    };
    return command;
}

void Instrument::add_common_commands() {
    // Bits in `ignored` are cleared on write: *SRE 255 stores 191, because the request bit cannot
    // be enabled.
    auto status_register = [](const char* header, std::uint8_t& value, std::uint8_t ignored) {
        Command command(header);
        command.set = [&value, ignored](const ProgramUnit& unit) {
            value = register_value(single_parameter(unit)) & static_cast<std::uint8_t>(~ignored);
        };
        command.query = [&value](const ProgramUnit& unit) {
            no_parameters(unit);
            return text(std::to_string(value));
        };
        return command;
    };
    // The query answers 1 at once because every command has finished by the time handle() returns.
    Command opc = action("*OPC", false, [this] { event_status_ |= operation_complete; });
    opc.query = [](const ProgramUnit& unit) {
        no_parameters(unit);
        return text("1");
    };
    add_commands({
        reading("*IDN", [this] { return text(identity_); }),
        reading(
            "*OPT", [this] { return text(options_); }, false),
        action("*RST", true,
               [this] {
                   // With resets_on_rst_ off, *RST is still accepted but changes nothing.
                   if (resets_on_rst_) reset_settings();
               }),
        action("*CLS", false,
               [this] {
                   // The enable registers set by *ESE and *SRE are kept.
                   errors_.clear();
                   event_status_ = 0;
               }),
        reading("*ESR",
                [this] {
                    // Reading the register clears it, so a second *ESR? answers 0 unless a new
                    // event came in between.
                    const std::uint8_t value = event_status_;
                    event_status_ = 0;
                    return text(std::to_string(value));
                }),
        status_register("*ESE", event_status_enable_, 0),
        reading("*STB", [this] { return text(std::to_string(status_byte())); }),
        status_register("*SRE", service_request_enable_, request_service),
        std::move(opc),
        action("*WAI", true, [] {}),
        reading("*TST", [] { return text("0"); }),
        reading(
            "SYSTem:ERRor[:NEXT]",
            [this] {
                // Oldest entry first.
                if (errors_.empty()) return text("0,\"No error\"");
                const std::string entry = errors_.front();
                errors_.pop_front();
                return text(entry);
            },
            false),
        reading(
            "SYSTem:ERRor:ALL",
            [this] {
                if (errors_.empty()) return text("0,\"No error\"");
                std::string all;
                // Entries are joined with commas into one answer, for example -113,"Undefined
                // header",-222,"Data out of range", and then the whole queue is cleared.
                for (const std::string& entry : errors_) all += (all.empty() ? "" : ",") + entry;
                errors_.clear();
                return text(all);
            },
            false),
        reading(
            "SYSTem:ERRor:COUNt", [this] { return text(std::to_string(errors_.size())); }, false),
        reading("SYSTem:VERSion", [] { return text("1999.0"); }),
    });
}

const Instrument::Command* Instrument::find(const ProgramUnit& unit,
                                            const std::vector<WrittenNode>& nodes) const {
    // A header starting with '*' is compared as text, any other by its nodes.
    const bool common = !unit.header.empty() && unit.header.front() == '*';
    for (const Command& command : commands_) {
        // Entries without the asked form are skipped, so "*IDN" without "?" is -113.
        if (unit.query ? !command.query : !command.set) continue;
        if (common ? command.header.matches_common(unit.header) : command.header.matches(nodes))
            return &command;
    }
    return nullptr;
}

bool Instrument::suffix_out_of_range(const ProgramUnit& unit,
                                     const std::vector<WrittenNode>& nodes) const {
    // Every suffix is removed, and a removed suffix other than 1 counts. For "SOUR2:FREQ 1 GHz",
    // the plain nodes "SOUR:FREQ" match a pattern whose node defaults to suffix 1, so the answer
    // is -114 rather than -113.
    std::vector<WrittenNode> plain = nodes;
    bool suffixed = false;
    for (WrittenNode& node : plain) {
        suffixed = suffixed || node.suffix.value_or(1) != 1;
        node.suffix.reset();
    }
    return suffixed && find(unit, plain);
}

void Instrument::run(const ProgramUnit& unit, std::vector<WrittenNode>& path, QByteArray& answer,
                     bool& answered) {
    // `path` is updated even when no command is found, so the next unit starts from it.
    const std::vector<WrittenNode> nodes = header_nodes(unit.header, path);
    const Command* command = find(unit, nodes);
    if (!command) {
        // While closed, an unknown header times out like any linked command instead of queuing an
        // error.
        assert_connected();
        if (suffix_out_of_range(unit, nodes)) throw ScpiError(-114, "Header suffix out of range");
        throw ScpiError(-113, "Undefined header");
    }
    if (command->needs_link) assert_connected();
    if (!unit.query) {
        command->set(unit);
        return;
    }
    const QByteArray element = command->query(unit);
    // Answers within one message are joined by ';'.
    if (answered) answer.append(';');
    answer.append(element);
    answered = true;
}

QByteArray Instrument::handle(const ScpiMessage& message) {
    // Held for the whole message, so the snapshot accessors never see a half-applied message.
    const auto lock = lock_state();
    // Malformed block data is queued as -160, and no unit of the message is run.
    if (message.malformed) {
        push_error(-160, "Block data error");
        return {};
    }
    QByteArray answer;
    bool answered = false;
    std::vector<WrittenNode> path;
    try {
        // program_units() may itself throw -102; the outer catch records it.
        for (const ProgramUnit& unit : program_units(message)) {
            try {
                run(unit, path, answer, answered);
            } catch (const ScpiError& e) {
                // A command error leaves the rest of the message unread; after any other the
                // next unit is carried out.
                if (is_command_error(e.code())) throw;
                // Execution, device and query errors are queued, and the loop moves on to the next
                // unit.
                push_error(e.code(), e.what());
            }
        }
    } catch (const ScpiError& e) {
        // A command error ends the message, but answers already built are still returned.
        push_error(e.code(), e.what());
    }
    // The line end is added only when some query answered; a message of commands alone returns an
    // empty array.
    if (answered) answer.append('\n');
    return answer;
}

}  // namespace simulated
