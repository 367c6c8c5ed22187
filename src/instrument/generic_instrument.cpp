#include "instrument/generic_instrument.h"

#include <QByteArray>
#include <algorithm>
#include <iostream>

#include "errors.h"
#include "instrument/block.h"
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
    auto transport = transport_factory()(kind_, address, port);
    if (!transport)
        throw InstrumentError("no transport for " + address + ":" + std::to_string(port));
    transport->open(timeout_ms_);
    transport_ = std::move(transport);
    in_message_ = false;
    block_end_pending_ = false;
    failed_block_ = false;
    last_message_.clear();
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

void GenericInstrument::send(const QByteArray& bytes, bool ends_message) {
    drop_unasked();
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
        throw no_answer(message, timeout_ms, e.detail());
    }
}

std::string GenericInstrument::query(const std::string& text) {
    return logged([&] {
        QByteArray message = QByteArray::fromStdString(text);
        message.append('\n');
        log_.sent(QByteArray::fromStdString(text));
        send(message, true);
        const QByteArray answer = answer_to(text, timeout_ms_);
        log_.received(answer);
        return answer.toStdString();
    });
}

void GenericInstrument::write(const std::string& text) {
    logged([&] {
        QByteArray message = QByteArray::fromStdString(text);
        message.append('\n');
        log_.sent(QByteArray::fromStdString(text));
        send(message, true);
    });
}

void GenericInstrument::write_raw_no_end(const QByteArray& bytes) {
    logged([&] {
        log_.sent(bytes);
        send(bytes, bytes.endsWith('\n'));
    });
}

void GenericInstrument::write_block_data(const QByteArray& data) {
    logged([&] {
        QByteArray message = block_header(static_cast<std::size_t>(data.size()));
        message.append(data);
        log_.sent_block(static_cast<std::size_t>(data.size()));
        send(message, false);
    });
}

std::pair<std::size_t, QByteArray> GenericInstrument::read_block_data() {
    return logged([&] {
        Transport& link = transport();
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
            throw;
        } catch (const InstrumentTimeout& e) {
            failed_block_ = true;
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

bool GenericInstrument::is_koravel() {
    const std::string identity = id_string();
    const QString maker = QString::fromStdString(identity.substr(0, identity.find(','))).toUpper();
    return maker.contains(QLatin1String("KORAVEL"));
}

std::string GenericInstrument::options_string() {
    return query("*OPT?");
}

void GenericInstrument::preset() {
    write("*RST");
}

void GenericInstrument::pause(int timeout_ms) {
    logged([&] {
        log_.sent("*OPC?");
        send("*OPC?\n", true);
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
