#pragma once

#include <QColor>

namespace nookery {

// The application's one dark look: every view takes its colours from these 21 tokens, never from the system
// palette. Each token is made once, on first use, and shared for the life of the process. Components are sRGB.
struct Color {
    static const QColor& bg0();              // darkest background: window and panel grounds
    static const QColor& bg1();              // card ground, segmented-control track
    static const QColor& bg2();              // raised ground inside cards
    static const QColor& bg3();              // default buttons, default badges, key caps, selected segment
    static const QColor& line();             // hairline strokes: white at 0.07
    static const QColor& lineStrong();       // stronger hairline: white at 0.12
    static const QColor& text0();            // primary text
    static const QColor& text1();            // secondary text
    static const QColor& text2();            // hints and subtitles
    static const QColor& text3();            // dimmest text
    static const QColor& accent();           // primary button fill, switch tint
    static const QColor& accentLight();      // top of the primary gradient, accent badge text
    static const QColor& accentBright();     // bottom of the primary gradient
    static const QColor& accentDeep();       // primary button and accent badge stroke
    static const QColor& accentDeepFaint();  // accent badge fill (its own triple, at 0.35)
    static const QColor& accentFaint();      // the accent triple at 0.35: primary button shadow
    static const QColor& green();            // success
    static const QColor& amber();            // warning
    static const QColor& red();              // danger text, errors
    static const QColor& onAccent();         // text and icons on the primary button
    static const QColor& violet();           // extra accent hue

    // The fully transparent colour.
    static const QColor& clear();

    // `color` with its opacity replaced by `opacity` (0 to 1).
    static QColor withOpacity(const QColor& color, double opacity);
};

}  // namespace nookery
