/*
 * An address field whose validator accepts only a host with an optional port, and whose acceptable
 * property follows its text.
 */
#include "units/ip_address_line_edit.h"

#include "units/acceptable_state.h"

#include <QValidator>

namespace {

class HostAddressValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // Never Invalid, so any text can be typed; only a full address is Acceptable.
    State validate(QString& input, int&) const override {
        return is_acceptable_host_port(input) ? Acceptable : Intermediate;
    }
};

}  // namespace

IPAddressLineEdit::IPAddressLineEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new HostAddressValidator(this));
    track_acceptable_input(this);
}
