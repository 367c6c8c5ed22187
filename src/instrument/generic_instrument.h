#pragma once

#include <QByteArray>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "instrument/link_log.h"
#include "instrument/transport.h"
#include "instrument/transport_factory.h"

// True when an identity ("maker,model,...") names Koravel as its maker, in any letter case.
bool names_koravel(const std::string& identity);

// One SCPI instrument link. Messages end with a line feed; answers are read up to a line feed;
// blocks are IEEE 488.2 definite-length blocks. Every exchange is logged once a log is open.
//
// Failures: InstrumentTimeout when an answer does not come in time (the link stays usable and
// a late answer is never taken for a later one, see resynchronise()); its text names the link,
// the message and the time-out, e.g. "127.0.0.1:5025: no answer to MEAS:TEMP1? within 5000 ms".
// InstrumentConnectionLost when the instrument went away, BlockFormatError for a block that
// cannot be framed, InstrumentError for the rest (refused, unknown host, link not open).
// After a block fails, what is left of it is dropped before the next command: everything
// that arrives until the line has been quiet for block_quiet_ms (at most the time-out).
class GenericInstrument {
  public:
    static constexpr int default_timeout_ms = 5000;
    static constexpr int block_quiet_ms = 100;

    GenericInstrument() : GenericInstrument(InstrumentKind::Generic) {}
    virtual ~GenericInstrument();
    GenericInstrument(const GenericInstrument&) = delete;
    GenericInstrument& operator=(const GenericInstrument&) = delete;

    // Opens a link through the process-wide transport factory.
    void open_tcp(const std::string& address, int port);
    // Opens a link over a given transport (tests, the bench simulator).
    void open_transport(std::unique_ptr<Transport> transport);
    // Starts logging into the bare file name `filename` in the logs folder. A log that cannot
    // be opened is reported on standard error; the link works on without it.
    void open_log(const std::string& filename);
    // Writes the link's particulars into its log.
    void print_info();
    void close();
    bool connected();
    // Whether the link runs over a network, where an answer can come after its time-out and an
    // instrument may take a second connection (false for an instrument in memory).
    bool over_network() const { return transport_ && transport_->answers_can_come_late(); }

    int timeout_ms() const { return timeout_ms_; }
    void set_timeout_ms(int timeout_ms) { timeout_ms_ = timeout_ms; }
    InstrumentKind kind() const { return kind_; }
    // The place of the bench this link serves, told to the transport factory by the next
    // open_tcp(); LinkRole::None until set.
    LinkRole role() const { return role_; }
    void set_role(LinkRole role) { role_ = role; }

    // "*IDN?": maker, model, ..., serial number, firmware version.
    std::string id_string();
    // True when the identity's first field (the maker) names Koravel, in any letter case.
    bool is_koravel();
    // "*OPT?": the installed options, comma-separated.
    std::string options_string();
    // "*RST".
    void preset();
    // "*OPC?", answered within `timeout_ms`.
    void pause(int timeout_ms = 1000);
    // "SYST:ERR?" until the entry with code 0 (at most max_error_entries), trimmed entries.
    std::vector<std::string> errors();
    static constexpr int max_error_entries = 100;
    // "*CLS".
    void clear_status();

    // The answer to `text`, without its line feed.
    std::string query(const std::string& text);
    // `text` and a line feed.
    void write(const std::string& text);
    // `text` and a line feed at once: no answer still owed is waited for and no late answer
    // dropped first (the next query settles them). For the message that must get through
    // whatever the link waits for, RF off. A message cut short is ended first.
    void write_now(const std::string& text);
    // Reads one block after a command sent with write(): (byte count, bytes).
    std::pair<std::size_t, QByteArray> read_block_data();
    // One block, nothing after it.
    void write_block_data(const QByteArray& data);
    // The bytes exactly.
    void write_raw_no_end(const QByteArray& bytes);

  protected:
    explicit GenericInstrument(InstrumentKind kind) : kind_(kind) {}

  private:
    Transport& transport();
    // Drops what arrived unasked (a late answer) before a new message begins.
    void drop_unasked();
    // After a time-out on a link whose answers can come late: settles every answer still owed
    // before the next message goes out.
    void resynchronise();
    // Notes that the answer to `message` did not come in time (it may still come).
    void owe_answer(const std::string& message, bool countable);
    void forget_owed();
    void send(const QByteArray& bytes, bool ends_message);
    QByteArray receive_line(int timeout_ms);
    // The answer line to `message`; a time-out names the message and `timeout_ms`.
    QByteArray answer_to(const std::string& message, int timeout_ms);
    std::string peer() const;
    InstrumentTimeout no_answer(const std::string& message, int timeout_ms,
                                const std::string& detail) const;
    template <typename F>
    auto logged(F&& f) -> decltype(f());

    InstrumentKind kind_;
    LinkRole role_ = LinkRole::None;
    std::unique_ptr<Transport> transport_;
    LinkLog log_;
    std::string address_;
    int port_ = 0;
    int timeout_ms_ = default_timeout_ms;
    bool in_message_ = false;         // bytes of a message sent, its line feed not yet
    bool block_end_pending_ = false;  // the line feed after a block not yet read
    bool failed_block_ = false;       // a block read failed: the rest of it may still come
    std::string last_message_;        // the message the next answer belongs to
    // Answers asked for and not read, because their reads timed out (links whose answers can
    // come late only).
    int owed_answers_ = 0;
    bool owed_identity_ = false;   // one of them answers *IDN?
    bool owed_other_ = false;      // one of them answers something else
    bool owed_uncounted_ = false;  // one of them is a block: the lines it makes are not known
    // The last answer to *IDN?: a marker no other answer looks like.
    std::optional<std::string> identity_;
};
