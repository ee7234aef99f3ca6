#include "design/DisplayName.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace nookery {

namespace {

// The byte length of the first `limit` code points of UTF-8 text (or of all of it), and how many code points that
// is; a stray continuation byte counts as a character of its own.
std::size_t prefixOfCodePoints(const std::string& text, int limit, int& characters) {
    characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80 && i > 0) continue;
        if (characters == limit) return i;
        ++characters;
    }
    return text.size();
}

}  // namespace

QString displayName(const std::string& name) {
    // One code point more than shown: it tells a longer name, and a grapheme cluster running across the limit.
    int characters = 0;
    const std::size_t bytes = prefixOfCodePoints(name, kDisplayNameLimit + 1, characters);
    QString text = QString::fromUtf8(name.data(), qsizetype(bytes));
    if (characters > kDisplayNameLimit) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.toEnd();
        qsizetype end = graphemes.toPreviousBoundary();
        // Whole graphemes only, and at most the limit in code points.
        auto codePoints = [&text](qsizetype length) {
            qsizetype count = length;
            for (qsizetype i = 0; i < length; ++i)
                if (text[i].isLowSurrogate()) --count;
            return count;
        };
        while (end > 0 && codePoints(end) > kDisplayNameLimit) end = graphemes.toPreviousBoundary();
        text.truncate(std::max<qsizetype>(end, 0));
        text += QChar(0x2026);
    }
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

}  // namespace nookery
