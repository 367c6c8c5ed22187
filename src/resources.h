#pragma once

#include <QByteArray>
#include <QString>

// Shipped data files compiled into the core library (band tables, factory band tables,
// simulated converter data). Paths start with ":/", e.g. ":/bands/default_definitions.yaml".
void init_core_resources();

// The whole content of a shipped file; throws std::runtime_error naming the file when it is
// missing or unreadable.
QByteArray read_resource(const QString& path);
