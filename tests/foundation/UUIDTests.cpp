/*
 * Checks random generation, text form, parsing, ordering and hashing of UUID values. Parsing is
 * strict: a text is accepted only in the 36-character hyphenated form, while letter case is free
 * and output comes back in upper case. Random ids feed the uniqueness and round-trip checks; fixed
 * texts feed the rest, so their exact bytes and order are known.
 */
#include "foundation/UUID.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace nookery {
namespace {

TEST(UUID, RandomIsVersion4WithUpperCaseText) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        UUID id = UUID::random();
        // The high half of byte 6 holds the version, so a byte such as 0x4A shifts down to 4. The
        // mask on byte 8 keeps its top two bits, which must be 10, so that byte lies between 0x80
        // and 0xBF.
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        std::string text = id.uuidString();
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t k = 0; k < text.size(); ++k) {
            // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at offsets 8, 13, 18 and 23.
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(text[k], '-');
            else
                EXPECT_TRUE((text[k] >= '0' && text[k] <= '9') || (text[k] >= 'A' && text[k] <= 'F')) << text;
        }
        EXPECT_TRUE(seen.insert(id).second) << "repeated id " << text;
    }
}

TEST(UUID, DefaultIsNil) {
    EXPECT_TRUE(UUID().isNil());
    EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(UUID::random().isNil());
}

TEST(UUID, ReadsHyphenatedTextInAnyLetterCase) {
    const std::string canonical = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    for (std::string text : {canonical, std::string("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
                             std::string("E621e1f8-C36c-495A-93fC-0c247A3E6e5F")}) {
        SCOPED_TRACE(text);
        auto id = UUID::fromString(text);
        ASSERT_TRUE(id);
        EXPECT_EQ(id->uuidString(), canonical);
        EXPECT_EQ(id->bytes()[0], 0xE6);
        EXPECT_EQ(id->bytes()[15], 0x5F);
    }
}

TEST(UUID, RefusesEveryOtherForm) {
    // Several entries are exactly 36 characters long, among them the moved hyphen, the spaces and
    // the sign, so a length check alone would let them through.
    const char* texts[] = {
        "",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",      // 35 characters
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",    // 37 characters
        "E621E1F8C36C495A93FC0C247A3E6E5F",         // no hyphens
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",   // braces
        "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",     // hyphen moved
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",     // not hexadecimal
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",     // leading space
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ",     // trailing space
        "E621E1F8_C36C_495A_93FC_0C247A3E6E5F",     // other separator
        "+621E1F8-C36C-495A-93FC-0C247A3E6E5F",     // sign
        "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E",
    };
    for (const char* text : texts) EXPECT_FALSE(UUID::fromString(text)) << text;
}

TEST(UUID, TextRoundTripAndOrdering) {
    for (int i = 0; i < 100; ++i) {
        UUID id = UUID::random();
        EXPECT_EQ(UUID::fromString(id.uuidString()), id);
    }
    auto a = *UUID::fromString("00000000-0000-0000-0000-000000000001");
    auto b = *UUID::fromString("00000000-0000-0000-0000-000000000002");
    EXPECT_LT(a, b);
    EXPECT_NE(a, b);
    // Equal ids built separately must hash alike, or unordered containers would miss them.
    EXPECT_EQ(std::hash<UUID>{}(a), std::hash<UUID>{}(*UUID::fromString(a.uuidString())));
}

}  // namespace
}  // namespace nookery
