#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace nookery {

// Feeds one more value into a running hash. Hash values live only within one run of the program.
template <class T>
inline void hashCombine(std::size_t& seed, const T& value) {
    std::size_t h = std::hash<T>{}(value);
    seed ^= h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

}  // namespace nookery
