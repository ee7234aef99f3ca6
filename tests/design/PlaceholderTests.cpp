#include "DesignTestSupport.h"

#include "design/DHWallpaperThumb.h"
#include "design/Elevation.h"
#include "design/MiniDock.h"
#include "design/PlaceholderSeed.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace nookery {
namespace {

using test::colorNear;

TEST(PlaceholderSeed, Fnv1a64MatchesThePublishedVectors) {
    EXPECT_EQ(fnv1a64(nullptr, 0), 0xcbf29ce484222325ull);
    const std::uint8_t a = 'a';
    EXPECT_EQ(fnv1a64(&a, 1), 0xaf63dc4c8601ec8cull);
}

TEST(PlaceholderSeed, OneContextHasTheSameSeedInEveryRun) {
    const std::pair<const char*, int> cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", 0}, {"11111111-2222-3333-4444-555555555555", 2},
        {"A0B1C2D3-E4F5-4677-8899-AABBCCDDEEFF", 5}, {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", 6},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", 5},
    };
    for (const auto& [text, seed] : cases) EXPECT_EQ(placeholderSeed(*UUID::fromString(text)), seed) << text;
}

TEST(PlaceholderSeed, RandomIdsCoverAllSevenSeeds) {
    std::set<int> seen;
    for (int i = 0; i < 500; ++i) {
        const int seed = placeholderSeed(UUID::random());
        ASSERT_GE(seed, 0);
        ASSERT_LE(seed, 6);
        seen.insert(seed);
    }
    EXPECT_EQ(seen.size(), 7u);
}

TEST(WallpaperThumb, PaletteForEachSeed) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {6, 6}, {7, 0}, {8, 1}, {13, 6},
                                         {-1, 6}, {-7, 0}, {-8, 6}, {INT_MIN, 5}, {INT_MAX, 1}};
    for (const auto& [seed, palette] : cases) EXPECT_EQ(DHWallpaperThumb::paletteIndex(seed), palette) << seed;

    const auto& palettes = DHWallpaperThumb::palettes();
    EXPECT_EQ(palettes[0][0], QColor(0x0A, 0x3A, 0x4A));
    EXPECT_EQ(palettes[0][2], QColor(0x3D, 0xCB, 0xDC));
    EXPECT_EQ(palettes[3][1], QColor(0x8C, 0x5A, 0x3A));
    EXPECT_EQ(palettes[6][2], QColor(0x4A, 0x4A, 0x8C));
}

TEST(WallpaperThumb, GlowCentres) {
    const auto g0 = DHWallpaperThumb::glows(0);
    EXPECT_EQ(g0.center1, QPointF(0.20, 0.30));
    EXPECT_EQ(g0.center2, QPointF(0.80, 0.70));
    const auto g5 = DHWallpaperThumb::glows(5);
    EXPECT_DOUBLE_EQ(g5.center1.x(), (65 % 60 + 20) / 100.0);
    EXPECT_DOUBLE_EQ(g5.center1.y(), (35 % 40 + 30) / 100.0);
    EXPECT_DOUBLE_EQ(g5.center2.x(), (80 - 55 % 60) / 100.0);
    EXPECT_DOUBLE_EQ(g5.center2.y(), (70 - 25 % 40) / 100.0);
    for (int seed = 0; seed < 200; ++seed) {
        const auto g = DHWallpaperThumb::glows(seed);
        EXPECT_TRUE(g.center1.x() >= 0.20 && g.center1.x() <= 0.79 && g.center1.y() >= 0.30 && g.center1.y() <= 0.69);
        EXPECT_TRUE(g.center2.x() >= 0.21 && g.center2.x() <= 0.80 && g.center2.y() >= 0.35 && g.center2.y() <= 0.70);
    }
}

TEST(WallpaperThumb, RendersTheDiagonalGradientOfItsPaletteAndDetailChangesNothing) {
    for (int seed : {0, 3, 6}) {
        SCOPED_TRACE(seed);
        DHWallpaperThumb thumb(seed, 320.0, 200.0, 0, DHWallpaperThumb::Detail::simple);
        const QImage simple = test::renderWidget(thumb);
        ASSERT_EQ(simple.size(), QSize(320, 200));
        const auto& p = DHWallpaperThumb::palettes()[size_t(seed)];
        // Far from both glows, the corners show the gradient's ends.
        EXPECT_TRUE(colorNear(simple.pixelColor(0, 0), p[0], 4));
        EXPECT_TRUE(colorNear(simple.pixelColor(319, 199), p[2], 4));

        thumb.setDetail(DHWallpaperThumb::Detail::normal);
        EXPECT_EQ(test::renderWidget(thumb), simple);
    }
}

TEST(WallpaperThumb, CornersAreClippedToTheRadius) {
    DHWallpaperThumb thumb(2, 100.0, 60.0, 10);
    const QImage image = test::renderWidget(thumb);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(50, 30).alpha(), 255);
    EXPECT_EQ(thumb.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    DHWallpaperThumb flexible(2);
    EXPECT_EQ(flexible.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST(MiniDockLayout, TileCountAndSizeByPosition) {
    struct Case {
        DockPosition position;
        int count, maxH, maxV;
        int tiles;
        qreal size, spacing, padding, radius;
    };
    const Case cases[] = {
        {DockPosition::bottom, 0, 10, 5, 1, 20, 4, 5, 5},
        {DockPosition::bottom, 25, 10, 5, 10, 20, 4, 5, 5},
        {DockPosition::bottom, 3, 10, 5, 3, 20, 4, 5, 5},
        {DockPosition::left, 12, 10, 5, 5, 18, 3, 4, 4.5},
        {DockPosition::left, 12, 10, 8, 8, 14, 3, 4, 3.5},
        {DockPosition::right, 6, 10, 8, 6, 16, 3, 4, 4},
        {DockPosition::right, 7, 10, 8, 7, 16, 3, 4, 4},
        {DockPosition::right, -3, 10, 8, 1, 18, 3, 4, 4.5},
    };
    for (const auto& c : cases) {
        const auto l = MiniDock::layout(c.position, c.count, c.maxH, c.maxV);
        EXPECT_EQ(l.tileCount, c.tiles) << c.count;
        EXPECT_EQ(l.tileSize, c.size) << c.count;
        EXPECT_EQ(l.spacing, c.spacing);
        EXPECT_EQ(l.padding, c.padding);
        EXPECT_EQ(l.tileRadius(), c.radius);
        EXPECT_EQ(l.vertical, c.position != DockPosition::bottom);
    }
}

TEST(MiniDockLayout, HuesStepBy37Degrees) {
    EXPECT_DOUBLE_EQ(MiniDock::tileHue(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(MiniDock::tileHue(0, 1), 37.0 / 360);
    EXPECT_DOUBLE_EQ(MiniDock::tileHue(0, 2), 74.0 / 360);
    EXPECT_DOUBLE_EQ(MiniDock::tileHue(1, 0), 47.0 / 360);
    EXPECT_DOUBLE_EQ(MiniDock::tileHue(6, 9), double((6 * 47 + 37 * 9) % 360) / 360);
    const QColor c = MiniDock::tileColor(1, 0);
    EXPECT_NEAR(c.hsvHueF(), 47.0 / 360, 1e-3);
    EXPECT_NEAR(c.hsvSaturationF(), 0.55, 1e-3);
    EXPECT_NEAR(c.valueF(), 0.55, 1e-3);
}

TEST(MiniDockView, DrawsItsTilesInARowOrColumn) {
    MiniDock row(DockPosition::bottom, 25, 0, 10, 5);
    EXPECT_EQ(row.sizeHint(), QSize(5 * 2 + 10 * 20 + 9 * 4, 5 * 2 + 20));
    const QImage image = test::renderWidget(row);
    // The middle of tile i shows its colour.
    for (int i : {0, 1, 9}) {
        const QPoint centre(5 + i * 24 + 10, 15);
        EXPECT_TRUE(colorNear(image.pixelColor(centre), MiniDock::tileColor(0, i), 3)) << i;
    }
    EXPECT_TRUE(shadowOf(&row).isVisible());

    MiniDock column(DockPosition::left, 12, 3, 10, 5);
    EXPECT_EQ(column.sizeHint(), QSize(4 * 2 + 18, 4 * 2 + 5 * 18 + 4 * 3));
    const QImage tall = test::renderWidget(column);
    EXPECT_TRUE(colorNear(tall.pixelColor(13, 4 + 4 * 21 + 9), MiniDock::tileColor(3, 4), 3));

    MiniDock empty(DockPosition::bottom, 0, 0, 10, 5);
    EXPECT_EQ(empty.sizeHint(), QSize(30, 30));
}

}  // namespace
}  // namespace nookery
