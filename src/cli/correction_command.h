#pragma once

#include <iosfwd>

#include "cli/arguments.h"
#include "cli/document.h"

class Model;

namespace cli {

// "correction fill": an output correction measured point by point with the sensor, saved. The
// points go into the document as they are measured, so a file that cannot be written loses
// none of them.
void correction_fill(const Invocation& in, Model& model, Node& doc, std::ostream& err);

}  // namespace cli
