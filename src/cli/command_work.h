#pragma once

#include <functional>
#include <iosfwd>

#include "cli/arguments.h"
#include "cli/document.h"

class Model;

namespace cli {

class Bench;

// The work of each command that drives the bench. An action runs `then` (the status) within
// its read-back's update cycle, so the status reuses what the read-back asked.
void do_bench_work(const Invocation& in, Bench& bench, Model& model, Node& doc, std::ostream& err,
                   const std::function<void()>& then);

// The dry run: the same checks and sends against a simulated converter made from the factory
// data file, every message recorded.
void plan(const Invocation& in, Node& doc, std::ostream& err);

// A factory data file's summary.
void cal(const Invocation& in, Node& doc);

// A cable file's S21 at the frequencies asked.
void s21(const Invocation& in, Node& doc);

}  // namespace cli
