/*
 * Keeps the scripted link in memory: write() gathers bytes until a line feed ends a message,
 * records it and appends its scripted answer to output_; the read functions take from output_ and
 * throw InstrumentTimeout when it holds too little.
 */
#include "support/scripted_transport.h"

#include "errors.h"

void ScriptedTransport::answer_in_turn(const std::string& message,
                                       const std::vector<QByteArray>& answers) {
    for (const auto& a : answers) answer(message, a);
}

void ScriptedTransport::write(const QByteArray& bytes, int) {
    if (!open_) throw InstrumentError("scripted link is closed");
    writes_.push_back(bytes);
    pending_message_.append(bytes);
    // A message may come in several writes: "ME" then "AS?\n" record "MEAS?".
    if (!pending_message_.endsWith('\n')) return;
    pending_message_.chop(1);
    const std::string message = pending_message_.toStdString();
    pending_message_.clear();
    messages_.push_back(message);
    auto found = script_.find(message);
    if (found == script_.end() || found->second.empty()) return;
    output_.append(found->second.front());
    // The last answer is kept, so it repeats.
    if (found->second.size() > 1) found->second.pop_front();
}

QByteArray ScriptedTransport::read_line(int) {
    const int end = output_.indexOf('\n');
    if (end < 0) throw InstrumentTimeout("scripted instrument gave no answer");
    QByteArray line = output_.left(end);
    output_.remove(0, end + 1);
    return line;
}

QByteArray ScriptedTransport::read_exactly(std::size_t count, int) {
    if (static_cast<std::size_t>(output_.size()) < count)
        throw InstrumentTimeout("scripted instrument gave too few bytes");
    QByteArray bytes = output_.left(static_cast<int>(count));
    output_.remove(0, static_cast<int>(count));
    return bytes;
}

// Returns whatever is left unread and empties it.
QByteArray ScriptedTransport::discard_pending() {
    QByteArray rest = output_;
    output_.clear();
    return rest;
}
