#include "model/UnicodeText.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <memory>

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

// The collator of the calling thread: a collator is not shared between threads.
const icu::Collator* localizedCollator() {
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        // Without a language of its own (the "C" or "POSIX" locale) ICU picks a byte-like order that puts every
        // capital first; the root order is the neutral one.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        if (made) made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    return collator.get();
}

}  // namespace

bool localizedCaseInsensitiveLess(std::string_view a, std::string_view b) {
    if (const auto* collator = localizedCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const auto order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                 icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return order == UCOL_LESS;
    }
    return lowercased(a) < lowercased(b);
}

std::string lowercased(std::string_view text) {
    std::string out;
    lowered(text).toUTF8String(out);
    return out;
}

std::string foldedForSearch(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString s = fromUTF8(text);
    // Folding the decomposed form catches the capitals whose fold differs once composed.
    if (U_SUCCESS(status) && nfd) {
        icu::UnicodeString decomposed = nfd->normalize(s, status);
        if (U_SUCCESS(status)) s = decomposed;
    }
    s.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    composed(s).toUTF8String(out);
    return out;
}

bool containsFolded(std::string_view text, std::string_view query) {
    return foldedForSearch(text).find(foldedForSearch(query)) != std::string::npos;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return composed(fromUTF8(a)) == composed(fromUTF8(b));
}

std::string canonicallyComposed(std::string_view text) {
    std::string out;
    composed(fromUTF8(text)).toUTF8String(out);
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return composed(lowered(a)) == composed(lowered(b));
}

}  // namespace nookery
