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

// Every icon name the views use: the context icons, the aliases and their symbols, and the symbols named directly.
QStringList everyIconName() {
    QStringList names;
    for (SFSymbol s : SFSymbol::allCases()) names << s.rawValue();
    for (const auto& [shortName, symbol] : DHIcon::aliasRows()) names << shortName << symbol;
    names << "person"
          << "clock"
          << "hand.tap"
          << "arrow.right"
          << "arrow.uturn.backward"
          << "square.stack"
          << "play.rectangle"
          << "xmark.app";
    return names;
}

TEST(IconSymbols, EverySymbolTheViewsNameDraws) {
    for (const QString& name : everyIconName()) EXPECT_TRUE(DHIcon::canDraw(name)) << name.toStdString();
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

// The cut-outs of an icon picture: clear pixels (alpha below half) that no path of clear pixels joins to the
// picture's border, grouped by 4-neighbourhood.
std::vector<std::vector<QPoint>> cutOuts(const QImage& image) {
    const int w = image.width(), h = image.height();
    auto clear = [&](int x, int y) { return image.pixelColor(x, y).alpha() < 128; };
    std::vector<int> label(size_t(w * h), 0);  // 0 unvisited, -1 outside, >0 a cut-out
    auto fill = [&](int x0, int y0, int mark, std::vector<QPoint>* points) {
        std::vector<QPoint> stack{{x0, y0}};
        label[size_t(y0 * w + x0)] = mark;
        while (!stack.empty()) {
            const QPoint p = stack.back();
            stack.pop_back();
            if (points) points->push_back(p);
            for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint q = p + d;
                if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h) continue;
                int& l = label[size_t(q.y() * w + q.x())];
                if (l == 0 && clear(q.x(), q.y())) {
                    l = mark;
                    stack.push_back(q);
                }
            }
        }
    };
    for (int x = 0; x < w; ++x)
        for (int y : {0, h - 1})
            if (label[size_t(y * w + x)] == 0 && clear(x, y)) fill(x, y, -1, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x : {0, w - 1})
            if (label[size_t(y * w + x)] == 0 && clear(x, y)) fill(x, y, -1, nullptr);
    std::vector<std::vector<QPoint>> result;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (label[size_t(y * w + x)] == 0 && clear(x, y)) {
                result.emplace_back();
                fill(x, y, int(result.size()), &result.back());
            }
    return result;
}

// How clear a set of pixels is, summed: 255 for each fully clear pixel.
int clearness(const QImage& image, const std::vector<QPoint>& points) {
    int sum = 0;
    for (QPoint p : points) sum += 255 - image.pixelColor(p).alpha();
    return sum;
}

TEST(IconView, HeavierWeightsNeverFillInAnIconsCutOuts) {
    const FontWeight heavier[] = {FontWeight::medium, FontWeight::semibold, FontWeight::bold, FontWeight::heavy,
                                  FontWeight::black};
    int cutOutsSeen = 0;
    for (const QString& name : everyIconName())
        for (qreal size : {11.0, 13.0, 14.0, 16.0, 20.0, 22.0})
            for (qreal dpr : {1.0, 2.0}) {
                const QImage regular = DHIcon::pixmap(name, size, Qt::white, FontWeight::regular, dpr).toImage();
                const auto holes = cutOuts(regular);
                cutOutsSeen += int(holes.size());
                for (FontWeight weight : heavier) {
                    const QImage heavy = DHIcon::pixmap(name, size, Qt::white, weight, dpr).toImage();
                    ASSERT_EQ(heavy.size(), regular.size());
                    for (const auto& hole : holes) {
                        SCOPED_TRACE(QString("%1 at %2 x%3, weight %4, cut-out at %5,%6")
                                         .arg(name)
                                         .arg(size)
                                         .arg(dpr)
                                         .arg(int(weight))
                                         .arg(hole.front().x())
                                         .arg(hole.front().y())
                                         .toStdString());
                        EXPECT_GE(clearness(heavy, hole) * 2, clearness(regular, hole));
                    }
                }
            }
    EXPECT_GT(cutOutsSeen, 100) << "the filled icons have cut-outs to keep";
}

TEST(IconView, TheCutOutsOfAlertClockAndCheckCircleStayAtTheSizesTheViewsUse) {
    for (const char* name : {"alert", "clock", "checkCircle"})
        for (qreal size : {12.0, 13.0, 14.0, 15.0})
            for (FontWeight weight : {FontWeight::medium, FontWeight::semibold, FontWeight::bold}) {
                SCOPED_TRACE(QString("%1 at %2, weight %3").arg(name).arg(size).arg(int(weight)).toStdString());
                const QImage regular = DHIcon::pixmap(name, size, Qt::white, FontWeight::regular).toImage();
                const QImage heavy = DHIcon::pixmap(name, size, Qt::white, weight).toImage();
                const auto holes = cutOuts(regular);
                EXPECT_FALSE(holes.empty());
                EXPECT_EQ(cutOuts(heavy).size(), holes.size()) << "no cut-out filled in";
            }
}

TEST(IconView, ThePictureIsMadeForTheScaleAskedFor) {
    // 13 points at scale 2 and 26 points at scale 1 are both 26 pixels wide, and still two pictures.
    const QPixmap sharp = DHIcon::pixmap("home", 13, Qt::white, FontWeight::regular, 2.0);
    ASSERT_FALSE(sharp.isNull());
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    const QPixmap large = DHIcon::pixmap("home", 26, Qt::white, FontWeight::regular, 1.0);
    EXPECT_EQ(large.devicePixelRatio(), 1.0);
    EXPECT_EQ(large.width(), 26);
    EXPECT_EQ(DHIcon::pixmap("home", 13, Qt::white, FontWeight::regular, 2.0).devicePixelRatio(), 2.0);
}

}  // namespace
}  // namespace nookery
