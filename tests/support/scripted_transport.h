#pragma once

#include <QByteArray>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "instrument/transport.h"

// An in-memory instrument for driver tests: records every message sent and answers the ones
// it has a script for. A message without a script gets no answer, so a query for it times out
// at once. Several answers for one message are given in turn; the last one then repeats.
class ScriptedTransport : public Transport {
  public:
    // `answer` is sent as it is: give the line end yourself ("1\n", "#15hello\n").
    void answer(const std::string& message, QByteArray answer) {
        script_[message].push_back(std::move(answer));
    }
    void answer_in_turn(const std::string& message, const std::vector<QByteArray>& answers);

    // Complete messages received, in order, without their line feed.
    const std::vector<std::string>& messages() const { return messages_; }
    // Every write, as it came.
    const std::vector<QByteArray>& writes() const { return writes_; }

    void open(int) override { open_ = true; }
    void write(const QByteArray& bytes, int) override;
    QByteArray read_line(int) override;
    QByteArray read_exactly(std::size_t count, int) override;
    QByteArray discard_pending() override;
    bool connected() override { return open_; }
    void close() override { open_ = false; }
    std::string peer_name() const override { return "scripted"; }

  private:
    std::map<std::string, std::deque<QByteArray>> script_;
    std::vector<std::string> messages_;
    std::vector<QByteArray> writes_;
    QByteArray pending_message_;
    QByteArray output_;
    bool open_ = false;
};
