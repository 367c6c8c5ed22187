#pragma once

#include <iosfwd>

#include "cli/arguments.h"
#include "cli/document.h"

class Model;
struct SweepRequest;

namespace cli {

// The sweep: a row per point as it goes, flushed at once, so that a sweep that breaks off keeps
// its rows. Ctrl-C stops it after the point under way, with RF off; so does a row that cannot
// be written. Throws NotTaken when a point did not take its values; sets "result" to
// "refused" when every point was refused.
void sweep(const Invocation& in, SweepRequest request, Model& model, Node& doc, std::ostream& out,
           std::ostream& err);

}  // namespace cli
