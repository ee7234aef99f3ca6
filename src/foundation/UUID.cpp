/*
 * Makes, parses, prints and hashes 16-byte identifiers. Random ids take their bytes from the
 * kernel, or from std::random_device for whatever the kernel did not fill, and then get their
 * version and variant bits. Text is handled one nibble at a time, high half first, so parsing a
 * printed id gives back the same bytes.
 */
#include "foundation/UUID.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace nookery {

namespace {

void fillRandom(std::uint8_t* out, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        // The call may fill fewer bytes than asked or be interrupted by a signal, so the loop
        // resumes at `filled`.
        ssize_t got = ::getrandom(out + filled, count - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // no getrandom on this kernel: fall back below
        }
    }
    if (filled < count) {
        std::random_device device;
        while (filled < count) {
            auto word = device();
            for (std::size_t i = 0; i < sizeof word && filled < count; ++i) out[filled++] = static_cast<std::uint8_t>(word >> (8 * i));
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

UUID UUID::random() {
    Bytes bytes;
    fillRandom(bytes.data(), bytes.size());
    // The low four bits stay random: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int value = hexValue(text[i]);
        if (value < 0) return std::nullopt;
        // Even nibbles are the high half: "E6" gives 0xE0, then 0xE0 | 0x06 = 0xE6. The length and
        // hyphen checks leave exactly 32 digits, so the index stays below 16.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where
        // fromString() expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

bool UUID::isNil() const {
    for (auto b : bytes_)
        if (b != 0) return false;
    return true;
}

}  // namespace nookery

std::size_t std::hash<nookery::UUID>::operator()(const nookery::UUID& id) const noexcept {
    const auto& b = id.bytes();
    std::uint64_t high = 0, low = 0;
    std::memcpy(&high, b.data(), 8);
    std::memcpy(&low, b.data() + 8, 8);
    // The result depends on the machine's byte order, so it suits in-memory tables, not stored
    // data.
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ull + (high << 6) + (high >> 2)));
}
