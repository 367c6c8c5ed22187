#pragma once

#include <QLineEdit>
#include <QString>

// True for an IPv4 address in dotted decimal form, an IPv6 address, or a host name made of
// RFC 1123 labels (letters, digits and inner hyphens, 1 to 63 characters each, 253 in all,
// an optional final dot). No blanks anywhere.
bool is_acceptable_host_address(const QString& text);

// Address field of an instrument: the text is what was typed. hasAcceptableInput() is true
// for an acceptable address or host name; while the text is not one, the dynamic property
// "acceptable" is false (acceptable_state.h).
class IPAddressLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit IPAddressLineEdit(QWidget* parent = nullptr);
};
