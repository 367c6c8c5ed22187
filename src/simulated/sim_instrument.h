#pragma once

#include <QByteArray>
#include <deque>
#include <string>
#include <string_view>

#include "simulated/scpi_message.h"

namespace simulated {

// A simulated instrument that answers SCPI text from its state in memory. It counts as
// connected from open() until close(); every command that needs the connection fails with
// InstrumentTimeout "timed out" while it is closed. Unknown commands and bad arguments go to
// the error queue ("SYST:ERR?") and get no answer, as on a real instrument.
class Instrument {
  public:
    Instrument();
    virtual ~Instrument() = default;

    void open() { connected_ = true; }
    void close() { connected_ = false; }
    bool connected() const { return connected_; }
    void assert_connected() const;

    const std::string& identity() const { return identity_; }
    const std::string& options() const { return options_; }

    // Carries out one message: the answer with its line end, or nothing for a command.
    QByteArray handle(const ScpiMessage& message);

  protected:
    // A kind's own commands: true when `message` was one of them (answer set when it answers).
    virtual bool handle_own(const ScpiMessage& message, QByteArray& answer);

    void push_error(int code, const std::string& text);
    static QByteArray line(std::string_view text);
    static QByteArray block(const QByteArray& data);
    // "1"/"ON" and "0"/"OFF" (any case); false with an error queued for anything else.
    bool read_bool(const std::string& argument, bool& value);

    std::string identity_;
    std::string options_;

  private:
    std::deque<std::string> errors_;
    bool connected_ = false;
};

}  // namespace simulated
