#pragma once

#include <iosfwd>

#include "cli/arguments.h"
#include "cli/document.h"

namespace cli {

class Bench;

// Runs one command on the bench (connected on first need, kept for the next command of a
// session) and fills its document; gives the exit status. Every failure ends here. An
// interruption once the bench has been changed (by this command or an earlier line of the
// session) leaves it in the safe state.
int execute(const Invocation& in, Bench& bench, Node& doc, std::ostream& out, std::ostream& err);

}  // namespace cli
