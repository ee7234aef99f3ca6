#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nookery {

// A 128-bit universally unique identifier. A default-made value is the nil UUID (all zero bits); fresh ids come
// from `random()`. Its text form is the 36-character hyphenated form with upper-case hexadecimal digits.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() = default;
    constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A version-4 (random) UUID drawn from the kernel's random source.
    static UUID random();

    // Reads the hyphenated form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": exactly 36 characters, hexadecimal
    // digits in either letter case in groups of 8, 4, 4, 4 and 12. Anything else gives no value.
    static std::optional<UUID> fromString(std::string_view text);

    // The hyphenated form with upper-case digits, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string uuidString() const;

    const Bytes& bytes() const { return bytes_; }
    bool isNil() const;

    friend constexpr bool operator==(const UUID&, const UUID&) = default;
    friend constexpr auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

}  // namespace nookery

template <>
struct std::hash<nookery::UUID> {
    std::size_t operator()(const nookery::UUID& id) const noexcept;
};
