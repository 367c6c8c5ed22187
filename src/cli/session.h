#pragma once

#include <iosfwd>

#include "cli/arguments.h"

namespace cli {

// "run FILE|-": each line a command over the same links, one JSON document per line on
// standard output, flushed at once. Gives the status of the first line that failed, 0 when none
// did; Ctrl-C ends the session after the command under way. However the session ends (its
// input's end, a stop signal, a line that failed with --stop-on-error), a bench that it changed
// is left in the safe state, told in a last document ("command":"end").
int session(const Invocation& in, std::ostream& out, std::ostream& err);

}  // namespace cli
