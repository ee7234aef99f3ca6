#include "DesignTestSupport.h"

#include "design/DHIcon.h"
#include "design/SFSymbol.h"

#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

#include <unordered_set>

namespace nookery {
namespace {

TEST(SFSymbolSet, CasesAreInDeclarationOrderWithTheirSymbolNames) {
    const auto& all = SFSymbol::allCases();
    ASSERT_EQ(all.size(), 25u);
    EXPECT_EQ(all.front(), SFSymbol::briefcase);
    EXPECT_EQ(all.front().rawValue(), "briefcase.fill");
    EXPECT_EQ(all[6], SFSymbol::home);
    EXPECT_EQ(all[6].rawValue(), "house.fill");
    EXPECT_EQ(all[19].rawValue(), "figure.run");
    EXPECT_EQ(all.back(), SFSymbol::sprint);
    EXPECT_EQ(all.back().rawValue(), "flame.fill");

    std::unordered_set<SFSymbol> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), 25u);
    for (SFSymbol symbol : all) EXPECT_EQ(SFSymbol::fromRawValue(symbol.rawValue()), symbol);
}

TEST(SFSymbolSet, MakingACaseFromTextIsExact) {
    const std::pair<const char*, std::optional<SFSymbol>> cases[] = {
        {"house.fill", SFSymbol::home},
        {"home", std::nullopt},
        {"HOUSE.FILL", std::nullopt},
        {"House.fill", std::nullopt},
        {"house.fill ", std::nullopt},
        {"", std::nullopt},
        {"person", std::nullopt},
        {"sparkles", SFSymbol::sparkle},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SFSymbol::fromRawValue(text), expected) << text;
}

TEST(IconAliases, FiftyDistinctShortNames) {
    const auto& rows = DHIcon::aliasRows();
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(DHIcon::aliases().size(), 50);
    EXPECT_EQ(rows.front(), std::make_pair(QString("briefcase"), QString("briefcase.fill")));
    EXPECT_EQ(rows[28], std::make_pair(QString("monitor"), QString("display")));
    EXPECT_EQ(rows[29], std::make_pair(QString("cloud"), QString("icloud.fill")));
    EXPECT_EQ(rows.back(), std::make_pair(QString("more"), QString("ellipsis.circle")));
}

TEST(IconAliases, ShortNamesResolveAndEverythingElsePassesThrough) {
    const std::pair<const char*, const char*> cases[] = {
        {"home", "house.fill"},
        {"person", "person"},
        {"briefcase.fill", "briefcase.fill"},
        {"briefcase", "briefcase.fill"},
        {"arrowLR", "arrow.left.arrow.right"},
        {"swap", "arrow.left.arrow.right"},
        {"plus", "plus"},
        {"wifi", "wifi"},
        {"x", "xmark"},
        {"X", "X"},
        {"Home", "Home"},
        {"clock", "clock.fill"},
        {"no.such.symbol", "no.such.symbol"},
        {"", ""},
    };
    for (const auto& [name, symbol] : cases) EXPECT_EQ(DHIcon::symbolName(name), QString(symbol)) << name;
}

TEST(IconSymbols, EverySymbolTheViewsNameDraws) {
    QStringList names;
    for (SFSymbol s : SFSymbol::allCases()) names << s.rawValue();
    for (const auto& [shortName, symbol] : DHIcon::aliasRows()) names << shortName << symbol;
    // Symbols the views name directly, beside the aliases.
    names << "person"
          << "clock"
          << "hand.tap"
          << "arrow.right"
          << "arrow.uturn.backward"
          << "square.stack"
          << "play.rectangle"
          << "xmark.app";
    for (const QString& name : names) EXPECT_TRUE(DHIcon::canDraw(name)) << name.toStdString();
}

// Counts pixels of an icon image that are drawn, and checks that all of them carry `color`.
int drawnPixels(const QImage& image, const QColor& color) {
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            ++drawn;
            if (c.alpha() > 128) {
                EXPECT_TRUE(test::colorNear(QColor(c.red(), c.green(), c.blue()), color, 2));
            }
        }
    return drawn;
}

TEST(IconView, DrawsTheSymbolInItsColourAndUnknownNamesDrawNothing) {
    DHIcon icon("checkCircle", 20, QColor(255, 0, 0));
    EXPECT_EQ(icon.sizeHint(), QSize(20, 20));
    const int red = drawnPixels(test::renderWidget(icon), QColor(255, 0, 0));
    EXPECT_GT(red, 100);

    icon.setColor(QColor(0, 0, 255));
    EXPECT_EQ(drawnPixels(test::renderWidget(icon), QColor(0, 0, 255)), red);

    DHIcon unknown("not.a.symbol", 20, Qt::white);
    EXPECT_EQ(drawnPixels(test::renderWidget(unknown), Qt::white), 0);
    EXPECT_FALSE(DHIcon::canDraw("not.a.symbol"));
    EXPECT_TRUE(DHIcon::pixmap("not.a.symbol", 20, Qt::white, FontWeight::regular).isNull());
}

TEST(IconView, HeavierWeightsDrawThickerStrokes) {
    const auto coverage = [](FontWeight weight) {
        const QImage image = DHIcon::pixmap("check", 24, Qt::white, weight).toImage();
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).alpha();
        return sum;
    };
    EXPECT_LT(coverage(FontWeight::regular), coverage(FontWeight::semibold));
    EXPECT_LT(coverage(FontWeight::semibold), coverage(FontWeight::black));
    EXPECT_EQ(coverage(FontWeight::light), coverage(FontWeight::regular));
}

}  // namespace
}  // namespace nookery
