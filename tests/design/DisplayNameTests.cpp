// Names from outside as the views lay them out: bounded, cut only between whole characters.
#include "design/DisplayName.h"

#include <QList>

#include <gtest/gtest.h>

#include <string>

namespace nookery {
namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(DisplayName, LongNamesAreCutBetweenWholeCharactersAndMarked) {
    const QString ellipsis(QChar(0x2026));
    struct Case {
        const char* what;
        std::string name;
        QString expected;
    };
    const Case cases[] = {
        {"a short name as it is", "Work", QStringLiteral("Work")},
        {"breaks become spaces", "Deep\tFocus\nNow\r!", QStringLiteral("Deep Focus Now !")},
        {"exactly the limit", std::string(kDisplayNameLimit, 'a'), QString(kDisplayNameLimit, u'a')},
        {"one more than the limit", std::string(kDisplayNameLimit + 1, 'a'), QString(kDisplayNameLimit, u'a') + ellipsis},
        {"five megabytes", std::string(5 << 20, 'x'), QString(kDisplayNameLimit, u'x') + ellipsis},
        // Four-byte characters (two UTF-16 units each) are kept whole.
        {"emoji", repeated("\xF0\x9F\x98\x80", 300), QString::fromUtf8(repeated("\xF0\x9F\x98\x80", kDisplayNameLimit)) + ellipsis},
        // "e" and a combining acute accent are one grapheme: it is kept whole or left out whole.
        {"a grapheme across the limit", std::string(kDisplayNameLimit - 1, 'a') + "e\xCC\x81" + "b",
         QString(kDisplayNameLimit - 1, u'a') + ellipsis},
        {"combining marks", repeated("e\xCC\x81", 200),
         QString::fromUtf8(repeated("e\xCC\x81", kDisplayNameLimit / 2)) + ellipsis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = displayName(c.name);
        EXPECT_EQ(shown.size(), c.expected.size());
        EXPECT_EQ(shown, c.expected);
        EXPECT_LE(shown.toUcs4().size(), kDisplayNameLimit + 1);
    }
}

}  // namespace
}  // namespace nookery
