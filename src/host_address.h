#pragma once

#include <QString>

// True for an IPv4 address in dotted decimal form, an IPv6 address, or a host name made of
// RFC 1123 labels (letters, digits and inner hyphens, 1 to 63 characters each, 253 in all,
// an optional final dot). No blanks anywhere. The rule of every instrument address, typed in
// the window or given on a command line.
bool is_acceptable_host_address(const QString& text);
