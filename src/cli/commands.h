#pragma once

#include <iosfwd>

#include "cli/arguments.h"

namespace cli {

// Runs one command and gives the exit status: 0 done, 1 another failure (a file that cannot be
// read or written, an answer that cannot be read), 3 refused by a check, 4 an instrument
// failure (refused connection, time-out, lost link, wrong maker or option). The result goes to
// `out` (the readable text, or with --json one JSON document, also for a failure); each
// refusal or failure is one line on `err`.
int run(const Invocation& invocation, std::ostream& out, std::ostream& err);

}  // namespace cli
