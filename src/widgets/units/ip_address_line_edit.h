#pragma once

#include <QLineEdit>
#include <QString>

#include "host_address.h"

// Address field of an instrument: the text is what was typed. hasAcceptableInput() is true
// for an acceptable address or host name, with or without a port ("HOST:PORT", "[IPv6]:PORT");
// while the text is not one, the dynamic property "acceptable" is false (acceptable_state.h).
class IPAddressLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit IPAddressLineEdit(QWidget* parent = nullptr);
};
