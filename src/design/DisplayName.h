#pragma once

#include <QString>

#include <string>

namespace nookery {

// The most characters of a name from outside that a view lays out. A card, a row or a header shows a few dozen;
// a name of megabytes would otherwise be converted, measured and elided in full at every paint.
inline constexpr int kDisplayNameLimit = 256;

// A stored name as a view shows it: at most kDisplayNameLimit characters, cut at a character boundary (never inside
// a UTF-8 sequence or a grapheme cluster) and then followed by "…", with every tab and line break made a space.
// Only the part kept is read, so a long name costs no more than a short one.
QString displayName(const std::string& name);

}  // namespace nookery
