#include "design/PlaceholderSeed.h"

namespace nookery {

std::uint64_t fnv1a64(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

int placeholderSeed(const UUID& id) {
    const auto& bytes = id.bytes();
    return static_cast<int>(fnv1a64(bytes.data(), bytes.size()) % 7u);
}

}  // namespace nookery
