#include "instrument/generic_instrument.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <iostream>

#include "errors.h"
#include "instrument/block.h"
#include "instrument/exchange_threads.h"
#include "number_text.h"

namespace {

// At most this many characters of a message are quoted in a failure text: data messages can
// be long.
constexpr int max_quoted = 40;

std::string quoted(QByteArray message) {
    while (message.endsWith('\n') || message.endsWith('\r')) message.chop(1);
    const bool cut = message.size() > max_quoted;
    if (cut) message.truncate(max_quoted);
    return LinkLog::describe(message).toStdString() + (cut ? "..." : "");
}

}  // namespace

GenericInstrument::~GenericInstrument() {
    close();
}

void GenericInstrument::open_tcp(const std::string& address, int port) {
    close();
    transport_.reset();
    address_ = address;
    port_ = port;
    auto transport = transport_factory()(LinkRequest{kind_, role_, address, port});
    if (!transport)
        throw InstrumentError("no transport for " + address + ":" + std::to_string(port));
    transport->open(timeout_ms_);
    transport_ = std::move(transport);
    in_message_ = false;
    block_end_pending_ = false;
    failed_block_ = false;
    last_message_.clear();
    forget_owed();
    identity_.reset();
}

void GenericInstrument::open_transport(std::unique_ptr<Transport> transport) {
    close();
    transport_.reset();
    if (!transport) throw PreconditionError("open_transport() needs a transport");
    address_ = transport->peer_name();
    transport->open(timeout_ms_);
    transport_ = std::move(transport);
    in_message_ = false;
    block_end_pending_ = false;
    failed_block_ = false;
    last_message_.clear();
    forget_owed();
    identity_.reset();
}

void GenericInstrument::open_log(const std::string& filename) {
    std::string reason;
    if (!log_.open(filename, &reason))
        std::cerr << "warning: cannot open instrument log '" << filename << "': " << reason
                  << "; the link works on without it" << std::endl;
}

void GenericInstrument::print_info() {
    log_.event("link " + std::string(to_text(kind_)) + " " +
               (transport_ ? transport_->peer_name() : address_ + ":" + std::to_string(port_)) +
               (connected() ? " open" : " not open") + ", answer time-out " +
               std::to_string(timeout_ms_) + " ms");
}

void GenericInstrument::close() {
    if (transport_) {
        transport_->close();
        log_.event("closed");
    }
    // The transport object stays: a closed link answers every call with a failure of its own
    // (a simulated instrument keeps its data).
    log_.close();
    in_message_ = false;
}

bool GenericInstrument::connected() {
    return transport_ && transport_->connected();
}

Transport& GenericInstrument::transport() {
    if (!transport_) throw InstrumentError("instrument link is not open");
    return *transport_;
}

namespace {

// "SOUR1:FREQ:CW" of "SOUR1:FREQ:CW 1.0 Hz\n": the message a failure happened at, without its data.
std::string header_of(const std::string& message) {
    return message.substr(0, message.find_first_of(" \r\n"));
}

}  // namespace

template <typename F>
auto GenericInstrument::logged(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (std::exception& e) {
        // A wait the operator broke off: the link owes its answer as after a time-out, and the
        // exchange ends as interrupted. The log says so: the answer's time-out had not passed.
        if (dynamic_cast<InstrumentTimeout*>(&e))
            if (const auto reason = ExchangeThreads::broken_off()) {
                log_.event("wait for the answer to " + header_of(last_message_) +
                           " broken off: " + *reason);
                throw ActionInterrupted(*reason, 0);
            }
        log_.event(e.what());
        if (auto* sited = dynamic_cast<SitedFailure*>(&e)) {
            FailureSite& site = sited->site();
            if (site.address.empty()) site.address = peer();
            if (site.message.empty()) site.message = header_of(last_message_);
        }
        throw;
    }
}

std::string GenericInstrument::peer() const {
    return transport_ ? transport_->peer_name() : address_ + ":" + std::to_string(port_);
}

InstrumentTimeout GenericInstrument::no_answer(const std::string& message, int timeout_ms,
                                               const std::string& detail) const {
    InstrumentTimeout timeout(peer() + ": no answer to " +
                                  quoted(QByteArray::fromStdString(message)) + " within " +
                                  std::to_string(timeout_ms) + " ms" +
                                  (detail.empty() ? std::string() : " (" + detail + ")"),
                              detail);
    timeout.site().message = header_of(message);
    timeout.site().timeout_ms = timeout_ms;
    return timeout;
}

void GenericInstrument::forget_owed() {
    owed_answers_ = 0;
    owed_identity_ = false;
    owed_other_ = false;
    owed_uncounted_ = false;
}

void GenericInstrument::owe_answer(const std::string& message, bool countable) {
    if (!transport_ || !transport_->answers_can_come_late()) return;
    ++owed_answers_;
    (message == "*IDN?" ? owed_identity_ : owed_other_) = true;
    if (!countable) owed_uncounted_ = true;
}

void GenericInstrument::drop_unasked() {
    if (in_message_) return;
    if (failed_block_) {
        // The rest of a block that could not be read would otherwise be taken for the answer
        // to the next command.
        failed_block_ = false;
        block_end_pending_ = false;
        const std::size_t dropped = transport().discard_until_quiet(block_quiet_ms, timeout_ms_);
        if (dropped > 0)
            log_.event("discarded " + std::to_string(dropped) + " bytes left of a failed block");
        if (owed_answers_ == 0) return;
    }
    if (owed_answers_ > 0) {
        resynchronise();
        return;
    }
    const QByteArray stale = transport().discard_pending();
    if (stale.isEmpty()) return;
    if (block_end_pending_ && (stale == "\n" || stale == "\r\n")) {
        block_end_pending_ = false;
        return;
    }
    block_end_pending_ = false;
    log_.event("discarded late answer: " + LinkLog::describe(stale).toStdString());
}

// A timed-out answer may still come, at any time: dropping what has arrived before the next
// message is not enough, as it may arrive just after the next query went out and be read as
// that query's answer (a late PEP value read as the error-queue entry, and every answer after
// it one behind). Instruments answer in order, one line per query, so the link asks a marker
// query and drops every line until the marker's answer: whatever was owed has come before it
// or never will. The marker is *IDN?, whose answer (remembered from the last *IDN?) looks like
// no other; "1" from *OPC? would not do, as a late answer may be "1" too. When the owed
// answers are themselves identities, *OPC? serves instead, as no identity reads "1".
//
// Without a marker answer known for certain (no identity asked yet, or identities and other
// answers owed together) the lines are counted: the line after all the owed ones is the
// marker's. A line that may be the marker's before that count is reached is taken for it once
// no other line follows before the time-out, the bound of the whole resynchronisation. If the
// marker gets no answer in that time, the link fails with a time-out and owes that one too.
//
// Only a link that timed out does this; a link whose answers are all in memory never owes.
void GenericInstrument::resynchronise() {
    Transport& link = transport();
    const bool by_identity = identity_ && !owed_identity_;
    const bool by_operation_complete = !by_identity && !owed_other_;
    const std::string marker = by_operation_complete ? "*OPC?" : "*IDN?";
    const std::optional<std::string> expected =
        by_operation_complete ? std::optional<std::string>("1") : identity_;
    const bool certain = by_identity || by_operation_complete;
    // The lines the owed answers make, unless a block is among them.
    const bool counted = !owed_uncounted_;
    const int owed = owed_answers_;

    log_.event("resynchronising after a time-out: " + std::to_string(owed_answers_) +
               " answer(s) owed");
    log_.sent(QByteArray::fromStdString(marker));
    link.write(QByteArray::fromStdString(marker + "\n"), timeout_ms_);
    const ExchangeThreads::Waiting waiting(marker, timeout_ms_);
    QElapsedTimer timer;
    timer.start();
    std::optional<QByteArray> candidate;
    int lines = 0;
    const auto discard = [&](const QByteArray& line) {
        log_.event("discarded late answer: " + LinkLog::describe(line + "\n").toStdString());
    };
    for (;;) {
        const int left = timeout_ms_ - static_cast<int>(timer.elapsed());
        std::optional<QByteArray> next;
        if (left > 0) {
            try {
                next = link.read_line(left);
            } catch (const InstrumentTimeout&) {
            }
        }
        if (!next) {
            if (candidate) break;  // nothing followed it: it was the marker's answer
            ++owed_answers_;
            (marker == "*IDN?" ? owed_identity_ : owed_other_) = true;
            throw InstrumentSilent(peer() + ": no answer to " + marker + " within " +
                                   std::to_string(timeout_ms_) +
                                   " ms (resynchronising after a time-out)");
        }
        const QByteArray line = *next;
        if (block_end_pending_ && (line.isEmpty() || line == "\r")) {
            block_end_pending_ = false;
            continue;
        }
        if (candidate) {
            discard(*candidate);  // a line followed it: it was a late answer after all
            candidate.reset();
        }
        ++lines;
        const bool matches = !expected || line.toStdString() == *expected;
        const bool last = counted && lines == owed + 1;
        if ((matches && certain) || last) {
            candidate = line;
            // An identity known for certain serves as the next marker.
            if (marker == "*IDN?") identity_ = line.toStdString();
            break;
        }
        if (matches)
            candidate = line;
        else
            discard(line);
    }
    log_.received(*candidate);
    forget_owed();
    block_end_pending_ = false;
}

void GenericInstrument::send(const QByteArray& bytes, bool ends_message) {
    // The start of the message is kept for failure texts, one character more than is quoted.
    if (!in_message_) last_message_.clear();
    const std::size_t kept = static_cast<std::size_t>(max_quoted) + 1;
    if (last_message_.size() < kept)
        last_message_.append(bytes.constData(), std::min(kept - last_message_.size(),
                                                         static_cast<std::size_t>(bytes.size())));
    try {
        transport().write(bytes, timeout_ms_);
    } catch (const InstrumentTimeout& e) {
        throw InstrumentTimeout(peer() + ": " + quoted(bytes) + " not sent within " +
                                    std::to_string(timeout_ms_) + " ms",
                                e.detail());
    }
    in_message_ = !ends_message;
}

QByteArray GenericInstrument::receive_line(int timeout_ms) {
    QByteArray line = transport().read_line(timeout_ms);
    if (block_end_pending_) {
        // The terminator of the last block arrived after the next command went out.
        block_end_pending_ = false;
        if (line.isEmpty() || line == "\r") line = transport().read_line(timeout_ms);
    }
    return line;
}

QByteArray GenericInstrument::answer_to(const std::string& message, int timeout_ms) {
    try {
        return receive_line(timeout_ms);
    } catch (const InstrumentTimeout& e) {
        owe_answer(message, true);
        throw no_answer(message, timeout_ms, e.detail());
    }
}

std::string GenericInstrument::query(const std::string& text) {
    return logged([&] {
        QByteArray message = QByteArray::fromStdString(text);
        message.append('\n');
        drop_unasked();
        log_.sent(QByteArray::fromStdString(text));
        send(message, true);
        const ExchangeThreads::Waiting waiting(text, timeout_ms_);
        const QByteArray answer = answer_to(text, timeout_ms_);
        log_.received(answer);
        std::string answer_text = answer.toStdString();
        if (text == "*IDN?") identity_ = answer_text;
        return answer_text;
    });
}

void GenericInstrument::write(const std::string& text) {
    logged([&] {
        QByteArray message = QByteArray::fromStdString(text);
        message.append('\n');
        drop_unasked();
        log_.sent(QByteArray::fromStdString(text));
        send(message, true);
    });
}

void GenericInstrument::write_now(const std::string& text) {
    logged([&] {
        if (in_message_) send("\n", true);
        log_.sent(QByteArray::fromStdString(text));
        send(QByteArray::fromStdString(text) + '\n', true);
    });
}

void GenericInstrument::write_raw_no_end(const QByteArray& bytes) {
    logged([&] {
        drop_unasked();
        log_.sent(bytes);
        send(bytes, bytes.endsWith('\n'));
    });
}

void GenericInstrument::write_block_data(const QByteArray& data) {
    logged([&] {
        QByteArray message = block_header(static_cast<std::size_t>(data.size()));
        message.append(data);
        drop_unasked();
        log_.sent_block(static_cast<std::size_t>(data.size()));
        send(message, false);
    });
}

std::pair<std::size_t, QByteArray> GenericInstrument::read_block_data() {
    return logged([&] {
        Transport& link = transport();
        const ExchangeThreads::Waiting waiting(header_of(last_message_), timeout_ms_);
        enum class Part { Start, Header, Data } part = Part::Start;
        try {
            QByteArray start = link.read_exactly(1, timeout_ms_);
            if (block_end_pending_ && start == "\n") start = link.read_exactly(1, timeout_ms_);
            block_end_pending_ = false;
            if (start != "#")
                throw BlockFormatError("malformed block header: expected '#', got '" +
                                       LinkLog::describe(start).toStdString() + "'");
            part = Part::Header;
            const std::size_t digits = block_digit_count(link.read_exactly(1, timeout_ms_)[0]);
            const QByteArray length_text = link.read_exactly(digits, timeout_ms_);
            const std::size_t length = block_length(std::string_view(
                length_text.constData(), static_cast<std::size_t>(length_text.size())));
            part = Part::Data;
            QByteArray data = link.read_exactly(length, timeout_ms_);
            log_.received_block(length);
            // Instruments end the answer with a line feed after the block; it is dropped when
            // it shows up (before the next command, or as an empty line ahead of the next
            // answer).
            block_end_pending_ = true;
            return std::make_pair(length, std::move(data));
        } catch (const BlockFormatError&) {
            failed_block_ = true;
            // The rest of the block may go on coming after a pause longer than the quiet time:
            // the next message settles it by the marker too, not by the quiet time alone.
            owe_answer(last_message_, false);
            throw;
        } catch (const InstrumentTimeout& e) {
            failed_block_ = true;
            owe_answer(last_message_, false);
            const std::string detail = part == Part::Start    ? std::string()
                                       : part == Part::Header ? "block header cut short"
                                       : e.detail().empty()   ? "block incomplete"
                                                              : "block " + e.detail();
            throw no_answer(last_message_, timeout_ms_, detail);
        }
    });
}

std::string GenericInstrument::id_string() {
    return query("*IDN?");
}

bool names_koravel(const std::string& identity) {
    const QString maker = QString::fromStdString(identity.substr(0, identity.find(','))).toUpper();
    return maker.contains(QLatin1String("KORAVEL"));
}

bool GenericInstrument::is_koravel() {
    return names_koravel(id_string());
}

std::string GenericInstrument::options_string() {
    return query("*OPT?");
}

void GenericInstrument::preset() {
    write("*RST");
}

void GenericInstrument::pause(int timeout_ms) {
    logged([&] {
        drop_unasked();
        log_.sent("*OPC?");
        send("*OPC?\n", true);
        const ExchangeThreads::Waiting waiting("*OPC?", timeout_ms);
        const QByteArray answer = answer_to("*OPC?", timeout_ms);
        log_.received(answer);
    });
}

std::vector<std::string> GenericInstrument::errors() {
    std::vector<std::string> entries;
    for (int i = 0; i < max_error_entries; ++i) {
        const std::string answer = query("SYST:ERR?");
        const std::string_view entry = trim(answer);
        const auto code = parse_integer(entry.substr(0, entry.find(',')));
        if (code && *code == 0) break;
        entries.emplace_back(entry);
    }
    return entries;
}

void GenericInstrument::clear_status() {
    write("*CLS");
}
