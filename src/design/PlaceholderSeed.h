#pragma once

#include "foundation/UUID.h"

#include <cstdint>

namespace nookery {

// The seed of the placeholder wallpaper and the miniature Dock of a context, 0 to 6. Every view derives it the
// same way, from an unsigned hash of the id's 16 bytes that does not change between runs, so one context shows
// the same picture everywhere and every time.
int placeholderSeed(const UUID& id);

// FNV-1a, 64 bits, over `size` bytes.
std::uint64_t fnv1a64(const std::uint8_t* bytes, std::size_t size);

}  // namespace nookery
