#pragma once

// The resident size of this process, as the kernel counts it.

#include <cstdlib>
#include <fstream>
#include <string>

namespace nookery::bench {

// In kB; -1 when /proc cannot tell.
inline long residentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace nookery::bench
