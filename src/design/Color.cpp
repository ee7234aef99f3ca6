#include "design/Color.h"

namespace nookery {

namespace {
QColor rgb(double r, double g, double b, double a = 1.0) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
}  // namespace

#define NOOKERY_COLOR_TOKEN(name, ...)              \
    const QColor& Color::name() {                   \
        static const QColor value = rgb(__VA_ARGS__); \
        return value;                               \
    }

NOOKERY_COLOR_TOKEN(bg0, 0.0706, 0.0784, 0.0941)
NOOKERY_COLOR_TOKEN(bg1, 0.0941, 0.1059, 0.1255)
NOOKERY_COLOR_TOKEN(bg2, 0.1176, 0.1333, 0.1569)
NOOKERY_COLOR_TOKEN(bg3, 0.149, 0.1686, 0.1961)
NOOKERY_COLOR_TOKEN(line, 1.0, 1.0, 1.0, 0.07)
NOOKERY_COLOR_TOKEN(lineStrong, 1.0, 1.0, 1.0, 0.12)
NOOKERY_COLOR_TOKEN(text0, 0.9569, 0.9647, 0.9725)
NOOKERY_COLOR_TOKEN(text1, 0.6588, 0.6863, 0.7294)
NOOKERY_COLOR_TOKEN(text2, 0.4196, 0.451, 0.502)
NOOKERY_COLOR_TOKEN(text3, 0.2902, 0.3216, 0.3765)
NOOKERY_COLOR_TOKEN(accent, 0.5765, 0.7922, 0.451)
NOOKERY_COLOR_TOKEN(accentLight, 0.8098, 0.8962, 0.7595)
NOOKERY_COLOR_TOKEN(accentBright, 0.4214, 0.8389, 0.1784)
NOOKERY_COLOR_TOKEN(accentDeep, 0.2875, 0.5847, 0.1146)
NOOKERY_COLOR_TOKEN(accentDeepFaint, 0.2282, 0.4641, 0.091, 0.35)
NOOKERY_COLOR_TOKEN(accentFaint, 0.5765, 0.7922, 0.451, 0.35)
NOOKERY_COLOR_TOKEN(green, 0.3504, 0.828, 0.5498)
NOOKERY_COLOR_TOKEN(amber, 0.989, 0.7077, 0.2573)
NOOKERY_COLOR_TOKEN(red, 1.0, 0.4174, 0.3965)
NOOKERY_COLOR_TOKEN(onAccent, 0.0528, 0.1098, 0.0196)
NOOKERY_COLOR_TOKEN(violet, 0.6721, 0.5698, 0.9509)
NOOKERY_COLOR_TOKEN(clear, 0.0, 0.0, 0.0, 0.0)

#undef NOOKERY_COLOR_TOKEN

QColor Color::withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    c.setAlphaF(float(opacity));
    return c;
}

}  // namespace nookery
