#pragma once

#include "foundation/UTF8.h"

#include <string>
#include <string_view>

namespace nookery {

// Unicode text comparison as the rules need it. Texts are UTF-8; ill-formed bytes count as U+FFFD.


// The full Unicode lower-case mapping, independent of the user's language ("İ" gives "i̇", a final "Σ" gives
// "ς"). Case folding is not applied: "ß" stays "ß".
std::string lowercased(std::string_view text);

// The text as a search compares it: case-folded in full ("ß" gives "ss", "É" gives "é") and canonically composed
// (NFC), so a query matches a name when the folded query is a part of the folded name, whichever way either
// writes its accents.
std::string foldedForSearch(std::string_view text);

// True when `text` contains `query` once both are folded for search; an empty query is in every text.
bool containsFolded(std::string_view text, std::string_view query);

// True when the two texts are canonically equivalent (a precomposed "é" equals "e" with a combining acute).
bool canonicallyEquivalent(std::string_view a, std::string_view b);
// The canonically composed (NFC) form: equal for exactly the canonically equivalent texts. Compared byte by
// byte, these forms are in the plain order of texts: Unicode code-point order, capitals before small letters.
std::string canonicallyComposed(std::string_view text);

// True when the texts are canonically equivalent after each has been mapped to lower case.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// True when `a` sorts before `b` the way the user's language orders names, without regard to letter case
// (accents count). Under the "C" or "POSIX" locale the neutral root order is used. Any thread.
bool localizedCaseInsensitiveLess(std::string_view a, std::string_view b);

}  // namespace nookery
