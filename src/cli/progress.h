#pragma once

#include <cstddef>
#include <iosfwd>

struct SweepRecord;

namespace cli {

// A sweep's progress on standard error: a bar redrawn in place on a terminal, a line per point
// otherwise (a log, a pipe).
class Progress {
  public:
    Progress(std::ostream& err, std::size_t total);
    ~Progress() { end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void show(const SweepRecord& r);
    void end();

  private:
    std::ostream& err_;
    std::size_t total_;
    bool terminal_;
    bool drawn_ = false;
    std::size_t last_length_ = 0;
};

}  // namespace cli
