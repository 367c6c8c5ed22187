#pragma once

#include <cstdio>

namespace controller {

// One trace line per controller action, on standard output.
inline void trace(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

}  // namespace controller
