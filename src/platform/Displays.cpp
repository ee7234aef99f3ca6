#include "platform/Displays.h"

#include <charconv>
#include <cmath>

namespace nookery {

std::string screenKeyNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400];
    // Fixed notation keeps large sizes free of exponents; the text is still the shortest that reads back.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string screenID(const Display& display) {
    return display.localizedName + "-" + screenKeyNumber(display.frame.width) + "x" +
           screenKeyNumber(display.frame.height);
}

}  // namespace nookery
