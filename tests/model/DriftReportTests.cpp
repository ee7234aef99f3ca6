#include "model/DriftReport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace nookery {
namespace {

DriftChange change(std::string property, std::string before, std::string after, DriftKind kind = DriftKind::modified) {
    return DriftChange{UUID::random(), std::move(property), std::move(before), std::move(after), kind};
}

TEST(DriftChange, EqualOnlyWhenAllFiveFieldsAre) {
    DriftChange a = change("Dock size", "48", "64");
    DriftChange sameDifferenceNewID = a;
    sameDifferenceNewID.id = UUID::random();
    EXPECT_NE(a, sameDifferenceNewID);

    const std::function<void(DriftChange&)> edits[] = {
        [](DriftChange& c) { c.property = "Dock magnified size"; },
        [](DriftChange& c) { c.before = "47"; },
        [](DriftChange& c) { c.after = "65"; },
        [](DriftChange& c) { c.kind = DriftKind::added; },
    };
    for (const auto& edit : edits) {
        DriftChange b = a;
        edit(b);
        EXPECT_NE(a, b);
    }
    DriftChange copy = a;
    EXPECT_EQ(a, copy);
    EXPECT_EQ(std::hash<DriftChange>{}(a), std::hash<DriftChange>{}(copy));
    EXPECT_NE(std::hash<DriftKind>{}(DriftKind::added), std::hash<DriftKind>{}(DriftKind::modified));
}

TEST(DriftReport, ComparesListByListInOrder) {
    DriftChange wallpaper = change("Wallpaper", "Sky.heic", "Sea.heic");
    DriftChange size = change("Dock size", "48", "64");
    DriftChange side = change("Dock position", "bottom", "left");

    DriftReport a{{wallpaper}, {size, side}, {}};
    DriftReport b{{wallpaper}, {size, side}, {}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DriftReport>{}(a), std::hash<DriftReport>{}(b));

    EXPECT_NE(a, (DriftReport{{wallpaper}, {side, size}, {}})) << "order within a list counts";
    EXPECT_NE(a, (DriftReport{{wallpaper}, {size}, {}}));
    EXPECT_NE((DriftReport{{size}, {}, {}}), (DriftReport{{}, {size}, {}})) << "the list a change is in counts";
    EXPECT_NE((DriftReport{{}, {size}, {}}), (DriftReport{{}, {}, {size}}));

    DriftReport second{{change("Wallpaper", "Sky.heic", "Sea.heic")}, {}, {}};
    EXPECT_NE((DriftReport{{wallpaper}, {}, {}}), second) << "two checks never make equal reports";

    EXPECT_EQ(DriftReport{}, (DriftReport{{}, {}, {}}));
    EXPECT_EQ(std::hash<DriftReport>{}(DriftReport{}), std::hash<DriftReport>{}(DriftReport{}));
    std::unordered_set<DriftReport> set{a, b, DriftReport{}};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace nookery
