#include "model/UnicodeText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace nookery {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// NFC: canonically equivalent texts have the same composed form.
icu::UnicodeString composed(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return text;
    icu::UnicodeString out = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

icu::UnicodeString lowered(std::string_view text) {
    icu::UnicodeString s = fromUTF8(text);
    s.toLower(icu::Locale::getRoot());
    return s;
}

}  // namespace

std::string validUTF8(std::string_view text) {
    std::string out;
    fromUTF8(text).toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view text) {
    std::string out;
    lowered(text).toUTF8String(out);
    return out;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return composed(fromUTF8(a)) == composed(fromUTF8(b));
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return composed(lowered(a)) == composed(lowered(b));
}

int compareCanonically(std::string_view a, std::string_view b) {
    return composed(fromUTF8(a)).compareCodePointOrder(composed(fromUTF8(b)));
}

}  // namespace nookery
