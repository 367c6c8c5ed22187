/*
 * Draws a sweep's progress on standard error, with one show call per finished point and one end
 * call once the sweep is over. On a terminal each show rewrites a single line in place behind a
 * carriage return. Anywhere else each point gets a line of its own, with its message and warnings.
 */
#include "cli/progress.h"

#include <unistd.h>
#include <iostream>
#include <string>

#include "sweep.h"
#include "unit_text.h"

namespace cli {

// Only the real standard error can count as a terminal. Any other stream gets plain lines, even
// one that writes to a terminal.
Progress::Progress(std::ostream& err, std::size_t total)
    : err_(err), total_(total), terminal_(&err == &std::cerr && ::isatty(STDERR_FILENO)) {}

void Progress::show(const SweepRecord& r) {
    const std::string point = std::to_string(r.index + 1) + "/" + std::to_string(total_);
    std::string what = shown_quantity(r.frequency_Hz, Unit::Hz) + " " +
                       shown_quantity(r.power_dBm, Unit::dBm) + " " + to_text(r.verdict);
    if (!terminal_) {
        err_ << "xmu-ctl: sweep point " << point << ": " << what;
        if (!r.message.empty()) err_ << ": " << r.message;
        for (const auto& warning : r.warnings) err_ << "; warning: " << warning;
        err_ << std::endl;
        return;
    }
    constexpr std::size_t kWidth = 30;
    // index is zero-based. With a total of 4, the second point (index 1) fills 2*30/4 = 15 cells.
    // A total of 0 draws the bar full.
    const std::size_t filled = total_ ? (r.index + 1) * kWidth / total_ : kWidth;
    std::string line = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                       point + " " + what;
    const std::size_t length = line.size();
    // Spaces cover the tail of a longer previous line, which the carriage return alone would leave
    // showing.
    if (length < last_length_) line += std::string(last_length_ - length, ' ');
    last_length_ = length;
    err_ << line << std::flush;
    drawn_ = true;
}

void Progress::end() {
    if (drawn_) err_ << std::endl;
    drawn_ = false;
}

}  // namespace cli
