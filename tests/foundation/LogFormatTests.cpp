/*
 * Checks renderLogFormat with a table of formats, arguments and expected texts, without involving
 * a logger or a store. One parameterized test runs for each row, and the row's name becomes part
 * of the test's name. A new rule of the formatter is covered by adding a row, with no new test
 * body.
 */
#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace nookery {
namespace {

// The name must be unique in the table and made of letters, digits and underscores, because
// GoogleTest builds the test name from it.
struct FormatCase {
    const char* name;
    std::string format;
    // The C++ type written in a row decides the kind of the argument, and the kind affects the
    // output: true under %{public}s gives "true", while under %d it gives "1". Rows therefore
    // spell out int64_t, uint64_t and std::string.
    std::vector<LogArg> args;
    std::string expected;
};

// GoogleTest uses this to print a parameter. Without it, a failing row would be shown as a dump of
// the object's bytes.
std::ostream& operator<<(std::ostream& os, const FormatCase& c) {
    return os << c.name;
}

// Holds no state; it only ties the rows to the test body.
class RenderLogFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RenderLogFormat, RendersAsTheSystemLoggerDoes) {
    const auto& c = GetParam();
    EXPECT_EQ(renderLogFormat(c.format, c.args), c.expected) << "format: " << c.format;
}

// Under %u the value wraps at 32 bits to 2^32 - 1 = 4294967295, under %lu at 64 bits to 2^64 - 1 =
// 18446744073709551615.
const int64_t kMinusOne = -1;

// Some expected texts need working out. In "%.*f" the star consumes the 1 as precision, and 2.25,
// an exact tie in binary, rounds to the even digit and gives 2.2. In "%05.1f" the width of five
// includes the point, so 3.1 is padded to 003.1. With %{bool}d any nonzero integer is true, so 7
// reads "true". A public text with no argument left prints "(null)", and surplus arguments are
// ignored. Precision cuts a text, so .3 leaves "abc" of "abcdef".
INSTANTIATE_TEST_SUITE_P(
    Placeholders, RenderLogFormat,
    ::testing::Values(
        // The forms the application's log lines use.
        FormatCase{"long", "Loaded app data from local storage (%ld contexts)", {int64_t{3}},
                   "Loaded app data from local storage (3 contexts)"},
        FormatCase{"public_text_and_long", "Restored app data from %{public}s (%ld contexts)",
                   {std::string("NookeryBackup-A.json"), int64_t{12}},
                   "Restored app data from NookeryBackup-A.json (12 contexts)"},
        FormatCase{"bool_true", "Notification permission granted: %{bool}d", {true},
                   "Notification permission granted: true"},
        FormatCase{"bool_false", "Notification permission granted: %{bool}d", {false},
                   "Notification permission granted: false"},
        FormatCase{"bool_from_integer", "%{bool}d %{bool}d", {int64_t{0}, int64_t{7}}, "false true"},
        FormatCase{"objc_bool", "%{BOOL}d/%{BOOL}d", {true, false}, "YES/NO"},
        FormatCase{"public_bool", "%{public,bool}d|%{ public , bool }d", {true, false}, "true|false"},
        FormatCase{"unsigned_and_int", "Failed to register hotkey (keyCode: %u, status: %d)",
                   {uint64_t{49}, int64_t{-9878}}, "Failed to register hotkey (keyCode: 49, status: -9878)"},
        FormatCase{"long_long", "%lld saved \xC2\xB7 %lld active", {int64_t{3}, int64_t{1}},
                   "3 saved \xC2\xB7 1 active"},
        FormatCase{"two_decimals", "%.2fs", {0.2}, "0.20s"},
        FormatCase{"plain_float", "%f", {1.5}, "1.500000"},
        FormatCase{"percent", "100%% done, %d%%", {int64_t{5}}, "100% done, 5%"},
        // Privacy: numbers are shown unless marked private; texts and objects only when marked public.
        FormatCase{"default_text_hidden", "Location authorization changed: %s", {std::string("authorized")},
                   "Location authorization changed: <private>"},
        FormatCase{"default_object_hidden", "%@", {std::string("x")}, "<private>"},
        FormatCase{"public_object", "%{public}@", {std::string("x")}, "x"},
        FormatCase{"private_text", "%{private}s", {std::string("secret")}, "<private>"},
        FormatCase{"private_number", "%{private}ld", {int64_t{5}}, "<private>"},
        FormatCase{"private_bool", "%{private,bool}d", {true}, "<private>"},
        FormatCase{"unknown_annotation_ignored", "%{public,iec-bytes}s", {std::string("a")}, "a"},
        // Missing and extra arguments.
        FormatCase{"missing_argument", "a %d b %{public}s", {int64_t{1}}, "a 1 b (null)"},
        FormatCase{"extra_arguments", "none", {int64_t{1}, std::string("x")}, "none"},
        // printf's flags, widths and precisions.
        FormatCase{"width", "[%5d]", {int64_t{42}}, "[   42]"},
        FormatCase{"left_aligned", "[%-4d]", {int64_t{42}}, "[42  ]"},
        FormatCase{"star_width", "[%*d]", {int64_t{4}, int64_t{7}}, "[   7]"},
        FormatCase{"star_precision", "%.*f", {int64_t{1}, 2.25}, "2.2"},
        FormatCase{"zero_padded_float", "%05.1f", {3.14159}, "003.1"},
        FormatCase{"text_precision", "%{public}.3s", {std::string("abcdef")}, "abc"},
        FormatCase{"hex", "%x %X %#x", {uint64_t{255}, uint64_t{255}, uint64_t{16}}, "ff FF 0x10"},
        FormatCase{"character", "%c", {int64_t{65}}, "A"},
        // A negative value under an unsigned conversion wraps at the width of its length modifier.
        FormatCase{"negative_unsigned", "%u", {kMinusOne}, "4294967295"},
        FormatCase{"negative_unsigned_long", "%lu", {kMinusOne}, "18446744073709551615"},
        FormatCase{"extreme_long_long", "%lld", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        // Values of another kind than the placeholder names.
        FormatCase{"double_as_integer", "%d", {3.9}, "3"},
        FormatCase{"integer_as_float", "%.1f", {int64_t{2}}, "2.0"},
        FormatCase{"number_as_public_text", "%{public}s|%{public}s", {int64_t{42}, 0.1}, "42|0.1"},
        FormatCase{"bool_as_public_text", "%{public}s", {true}, "true"},
        FormatCase{"text_as_integer", "%d", {std::string("abc")}, "abc"},
        FormatCase{"bool_as_integer", "%d", {true}, "1"},
        // Text that is no placeholder stays, and an argument's own '%' is never read as one.
        FormatCase{"trailing_percent", "100%", {}, "100%"},
        FormatCase{"unknown_conversion", "%k", {int64_t{1}}, "%k"},
        FormatCase{"unclosed_annotation", "%{public", {std::string("x")}, "%{public"},
        FormatCase{"argument_with_percent", "%{public}s", {std::string("50%d %s")}, "50%d %s"},
        FormatCase{"empty", "", {}, ""}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nookery
