#include "host_address.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QStringList>

namespace {

bool is_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool is_letter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool is_ipv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        int value = 0;
        for (QChar c : part) {
            if (!is_digit(c)) return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255) return false;
    }
    return true;
}

bool is_ipv6(const QString& text) {
    if (!text.contains(QLatin1Char(':'))) return false;
    for (QChar c : text)
        if (c.isSpace()) return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool is_host_name(QString text) {
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (text.isEmpty() || text.size() > 253) return false;
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63) return false;
        if (label.front() == QLatin1Char('-') || label.back() == QLatin1Char('-')) return false;
        for (QChar c : label)
            if (!is_letter(c) && !is_digit(c) && c != QLatin1Char('-')) return false;
    }
    // A name whose last label is all digits would read as a (broken) IPv4 address.
    for (QChar c : labels.back())
        if (!is_digit(c)) return true;
    return false;
}

}  // namespace

bool is_acceptable_host_address(const QString& text) {
    return is_ipv4(text) || is_ipv6(text) || is_host_name(text);
}
