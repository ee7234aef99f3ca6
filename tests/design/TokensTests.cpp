/*
 * Checks design values and drawing helpers by calling them and comparing numbers or rendered
 * pixels. Colours are compared component by component, while shadows are first read back through
 * shadowOf and then measured in an image. For card shadows, renderChildren paints a host's
 * children onto a transparent image and shadowAlpha reduces one row of it to its darkest value, so
 * positions in the tests are worked out from the card's geometry. The pieced shadow drawing is
 * held against a plain shape that is blurred whole. The cursor helpers are checked last, through
 * the cursor a widget reports and whether it was set on that widget itself.
 */
#include "DesignTestSupport.h"

#include "design/Color.h"
#include "design/Elevation.h"
#include "design/Shapes.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace nookery {
namespace {

using test::colorNear;

// One row of the colour table. The token is kept as a function pointer and not as a colour, so
// that the test can call it twice and compare the addresses it returns.
struct TokenCase {
    const char* name;
    const QColor& (*token)();
    double r, g, b, a;
};

TEST(ColorTokens, EveryTokenHasItsComponentsAndOpacity) {
    const TokenCase cases[] = {
        {"bg0", &Color::bg0, 0.0706, 0.0784, 0.0941, 1},
        {"bg1", &Color::bg1, 0.0941, 0.1059, 0.1255, 1},
        {"bg2", &Color::bg2, 0.1176, 0.1333, 0.1569, 1},
        {"bg3", &Color::bg3, 0.149, 0.1686, 0.1961, 1},
        {"line", &Color::line, 1, 1, 1, 0.07},
        {"lineStrong", &Color::lineStrong, 1, 1, 1, 0.12},
        {"text0", &Color::text0, 0.9569, 0.9647, 0.9725, 1},
        {"text1", &Color::text1, 0.6588, 0.6863, 0.7294, 1},
        {"text2", &Color::text2, 0.4196, 0.451, 0.502, 1},
        {"text3", &Color::text3, 0.2902, 0.3216, 0.3765, 1},
        {"accent", &Color::accent, 0.5765, 0.7922, 0.451, 1},
        {"accentLight", &Color::accentLight, 0.8098, 0.8962, 0.7595, 1},
        {"accentBright", &Color::accentBright, 0.4214, 0.8389, 0.1784, 1},
        {"accentDeep", &Color::accentDeep, 0.2875, 0.5847, 0.1146, 1},
        {"accentDeepFaint", &Color::accentDeepFaint, 0.2282, 0.4641, 0.091, 0.35},
        {"accentFaint", &Color::accentFaint, 0.5765, 0.7922, 0.451, 0.35},
        {"green", &Color::green, 0.3504, 0.828, 0.5498, 1},
        {"amber", &Color::amber, 0.989, 0.7077, 0.2573, 1},
        {"red", &Color::red, 1.0, 0.4174, 0.3965, 1},
        {"onAccent", &Color::onAccent, 0.0528, 0.1098, 0.0196, 1},
        {"violet", &Color::violet, 0.6721, 0.5698, 0.9509, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor& color = c.token();
        // The table is rounded to four decimals, which is off by at most 0.00005, so 1e-4 accepts
        // the rounding and little else.
        EXPECT_NEAR(color.redF(), c.r, 1e-4);
        EXPECT_NEAR(color.greenF(), c.g, 1e-4);
        EXPECT_NEAR(color.blueF(), c.b, 1e-4);
        EXPECT_NEAR(color.alphaF(), c.a, 1e-4);
        // QColor also remembers the colour model it was made in, and its equality compares that
        // too, so two colours with the same components could still be unequal.
        EXPECT_EQ(color.spec(), QColor::Rgb);
        EXPECT_EQ(&color, &c.token()) << "made once and shared";
    }
}

TEST(ColorTokens, AccentAndAccentFaintDifferOnlyInOpacityButAccentDeepFaintIsItsOwnTriple) {
    // rgb() reports full opacity whatever the alpha is, so this compares the red, green and blue
    // parts alone.
    EXPECT_EQ(Color::accent().rgb(), Color::accentFaint().rgb());
    EXPECT_NE(Color::accent().alpha(), Color::accentFaint().alpha());
    EXPECT_NE(Color::accentDeep().rgb(), Color::accentDeepFaint().rgb());
}

// A view that clips itself to a rounded shape and is then elevated.
class RoundedCard : public QWidget {
protected:
    // Fills an opaque black shape and leaves the corners outside the 12 pixel arcs unpainted. An
    // opaque card reads as alpha 255 in the rendered rows, which tells it from its shadow.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, Qt::black);
    }
};

TEST(Elevation, Elev1PutsItsShadowAndASquareHairlineOnTopOfTheView) {
    QWidget host;
    host.resize(200, 200);
    auto* card = new RoundedCard;
    // The host on the stack owns the card from here on and deletes it, so the test must not.
    card->setParent(&host);
    card->setGeometry(40, 40, 100, 60);
    EXPECT_EQ(elev1(card), card);

    const ShadowStyle shadow = shadowOf(card);
    EXPECT_TRUE(colorNear(shadow.color, QColor::fromRgbF(0, 0, 0, 0.2f), 1));
    EXPECT_EQ(shadow.radius, 1);
    EXPECT_EQ(shadow.offset, QPointF(0, 1));

    // The hairline covers the view and stays above children added later.
    auto* child = new QLabel("x", card);
    child->show();
    auto* overlay = card->findChild<QWidget*>("elev1Hairline");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), card->rect());
    // Qt stacks siblings in the order of children(), with the last on top. The label was added
    // after the hairline, so the hairline must have moved up again since.
    EXPECT_EQ(card->children().last(), overlay);
    // The hairline covers the whole card; without this attribute it would take the clicks meant
    // for the views below it.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Qt holds back the resize event of a hidden widget until it is shown, so the host is shown
    // before the resize that the hairline has to follow.
    host.show();
    card->resize(120, 80);
    EXPECT_EQ(overlay->geometry(), card->rect());

    // Applying it again adds no second hairline.
    Elev1::apply(card);
    EXPECT_EQ(card->findChildren<QWidget*>("elev1Hairline").size(), 1);
}

TEST(Elevation, Elev1HairlineFollowsTheRectangularBoundsEvenAtRoundedCorners) {
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&image);
        Elev1::paintHairline(p, QRectF(0, 0, 40, 30));
    }
    // Square corners: the very corner pixels carry the line; the middle stays clear.
    for (QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 29), QPoint(39, 29)}) {
        // Packs the corner into one number for the failure message: (39, 29) becomes 3929.
        SCOPED_TRACE(corner.x() * 100 + corner.y());
        EXPECT_GT(image.pixelColor(corner).alpha(), 0);
    }
    EXPECT_EQ(image.pixelColor(20, 15).alpha(), 0);
    EXPECT_EQ(Elev1::hairlineColor().rgb(), QColor(Qt::white).rgb());
    // The margin leaves room for an alpha rounded to 8 bits: 10/255 is 0.0392.
    EXPECT_NEAR(Elev1::hairlineColor().alphaF(), 0.04, 0.003);
}

TEST(Elevation, Elev2IsAShadowOnly) {
    QWidget view;
    Elev2::apply(&view);
    const ShadowStyle shadow = shadowOf(&view);
    EXPECT_TRUE(colorNear(shadow.color, QColor::fromRgbF(0, 0, 0, 0.25f), 1));
    EXPECT_EQ(shadow.radius, 6);
    EXPECT_EQ(shadow.offset, QPointF(0, 4));
    EXPECT_EQ(view.findChild<QWidget*>("elev1Hairline"), nullptr);
}

// `host` and its children on a transparent image.
QImage renderChildren(QWidget& host) {
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With DrawChildren alone the host's own background stays out of the image; an opaque
    // background would hide every alpha the tests measure.
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The alpha of the darkest shadow pixel in a row, between x0 and x1.
int shadowAlpha(const QImage& image, int y, int x0, int x1) {
    // The columns run from x0 up to but not including x1, and an empty range gives 0.
    int best = 0;
    for (int x = x0; x < x1; ++x) best = std::max(best, image.pixelColor(x, y).alpha());
    return best;
}

TEST(Elevation, ACardShadowIsPaintedBehindTheCardAndFollowsIt) {
    QWidget host;
    host.resize(240, 200);
    auto* card = new RoundedCard;
    card->setParent(&host);
    card->setGeometry(40, 40, 100, 60);
    Elev2::apply(card);
    host.show();
    // The card is painted as it is, with no effect that would render it again on every repaint of a child.
    EXPECT_EQ(card->graphicsEffect(), nullptr);

    const auto render = [&] { return renderChildren(host); };
    QImage image = render();
    // Below the card (offset 4, radius 6) the shadow is dark; far away and above the top edge it is all but gone.
    const int below = shadowAlpha(image, 100 + 2, 60, 120);
    // The card covers rows 40 to 99, so row 102 lies just below it. Full shadow opacity is 0.25,
    // an alpha of about 64, and a blurred edge has to stay under that.
    EXPECT_GT(below, 25);
    EXPECT_LT(below, 64);
    // The shadow's shape ends at row 104, the card's edge plus the offset of 4. Row 114 is 10 rows
    // further, past the reach of the blur.
    EXPECT_EQ(image.pixelColor(90, 100 + 14).alpha(), 0);
    // Row 37 is 7 rows above the shifted shape, which starts at 44, while row 102 is still inside
    // it.
    EXPECT_LT(shadowAlpha(image, 40 - 3, 60, 120), below / 3);
    EXPECT_EQ(image.pixelColor(90, 20).alpha(), 0);
    // The card itself is drawn over its shadow.
    EXPECT_TRUE(colorNear(image.pixelColor(90, 70), Qt::black, 0));

    card->move(40, 100);
    image = render();
    EXPECT_EQ(shadowAlpha(image, 100 + 2, 60, 120), 255) << "the card now covers that row";
    // The moved card ends at row 160, so row 162 plays the part that row 102 played before.
    EXPECT_GT(shadowAlpha(image, 160 + 2, 60, 120), 25);

    card->resize(160, 60);
    // Columns 170 to 194 lie well right of the old edge at 140 and under the new one at 200, so
    // only a resized shadow can darken them.
    EXPECT_GT(shadowAlpha(render(), 160 + 2, 170, 195), 25) << "the shadow follows a resize";

    card->hide();
    image = render();
    EXPECT_EQ(shadowAlpha(image, 160 + 2, 0, 240), 0) << "a hidden card casts no shadow";
    // The card is shown again so that the empty row below is owed to the removed shadow and not to
    // a hidden card.
    card->show();

    // Taken away by an invisible shadow.
    applyCardShadow(card, ShadowStyle{}, 0);
    EXPECT_FALSE(shadowOf(card).isVisible());
    EXPECT_EQ(shadowAlpha(render(), 160 + 2, 0, 240), 0);
}

TEST(Elevation, ACardShadowFollowsItsViewIntoAParentGivenLater) {
    auto* card = new RoundedCard;
    card->resize(80, 40);
    Elev2::apply(card);  // before the card has a parent, as a view made before it is laid out
    QWidget host;
    host.resize(200, 160);
    card->setParent(&host);
    card->move(60, 40);
    // setParent leaves a widget hidden, so the card has to be shown explicitly before it can be
    // rendered.
    card->show();
    EXPECT_GT(shadowAlpha(renderChildren(host), 80 + 2, 70, 130), 25);

    // A deleted child takes itself out of its parent's list, so the host does not delete it a
    // second time.
    delete card;  // its shadow goes with it
    EXPECT_EQ(shadowAlpha(renderChildren(host), 80 + 2, 0, 200), 0);
}

TEST(Elevation, OneSmallShadowPictureServesEveryLargerCard) {
    const ShadowStyle style = Elev2::shadow();
    const QPixmap a = cardShadowCore(QSize(300, 120), 1.0, style, 12);
    ASSERT_FALSE(a.isNull());
    // Equal cache keys mean the same pixmap was handed out again, not an equal one drawn afresh.
    EXPECT_EQ(cardShadowCore(QSize(300, 120), 1.0, style, 12).cacheKey(), a.cacheKey());
    EXPECT_EQ(cardShadowCore(QSize(1100, 760), 1.0, style, 12).cacheKey(), a.cacheKey()) << "a larger card";
    // The card is 300 wide, so a picture of the whole card would fail this bound.
    EXPECT_LT(a.width(), 120) << "its size does not grow with the card's";
    // Two corners of 12 need 24 pixels across and this card has 20, so the picture for larger
    // cards cannot serve it.
    EXPECT_NE(cardShadowCore(QSize(20, 10), 1.0, style, 12).cacheKey(), a.cacheKey()) << "smaller than the corners";
    const QPixmap sharp = cardShadowCore(QSize(300, 120), 2.0, style, 12);
    EXPECT_NE(sharp.cacheKey(), a.cacheKey());
    EXPECT_GT(sharp.width(), a.width());
}

// Drawn in pieces, the shadow is the card's whole shape blurred: no seam and no gap, at any scale or position.
TEST(Elevation, ACardShadowDrawnInPiecesIsTheWholeShapeBlurred) {
    const ShadowStyle style = Elev2::shadow();
    const qreal corner = 12;
    for (const qreal dpr : {1.0, 1.5, 2.0})
        for (const QSize size : {QSize(300, 120), QSize(40, 90), QSize(10, 8)})
            for (const QPointF at : {QPointF(30, 30), QPointF(30.4, 29.7)}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 at %3,%4, scale %5")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(at.x())
                                 .arg(at.y())
                                 .arg(dpr)
                                 .toStdString());
                const QSize device(int(std::lround((size.width() + 60) * dpr)),
                                   int(std::lround((size.height() + 60) * dpr)));
                QImage drawn(device, QImage::Format_ARGB32_Premultiplied);
                // This image carries the scale, so its painter takes unscaled coordinates. The
                // reference image below has none, and its numbers are multiplied by dpr instead.
                drawn.setDevicePixelRatio(dpr);
                drawn.fill(Qt::transparent);
                {
                    QPainter painter(&drawn);
                    // The position is that of the shadow itself: the reference adds no offset from
                    // the style either.
                    paintCardShadow(painter, at, size, dpr, style, corner);
                }
                QImage whole(device, QImage::Format_ARGB32_Premultiplied);
                whole.fill(Qt::transparent);
                {
                    QPainter painter(&whole);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(style.color);
                    // The reference sits on whole device pixels: 30.4 at scale 1.5 is 45.6 and
                    // becomes 46.
                    const QRectF shape(std::lround(at.x() * dpr), std::lround(at.y() * dpr),
                                       std::lround(size.width() * dpr), std::lround(size.height() * dpr));
                    // The radius stops at half the shorter side: the 10 by 8 card at scale 1 gets
                    // 4, not 12.
                    const qreal r = std::min(corner * dpr, std::min(shape.width(), shape.height()) / 2);
                    painter.drawRoundedRect(shape, r, r);
                }
                blurImage(whole, style.radius * dpr);
                // Keeps the largest difference of any pixel, so a seam one pixel wide cannot
                // vanish in an average.
                int worst = 0;
                for (int y = 0; y < device.height(); ++y)
                    for (int x = 0; x < device.width(); ++x)
                        worst = std::max(worst, std::abs(drawn.pixelColor(x, y).alpha() - whole.pixelColor(x, y).alpha()));
                EXPECT_LE(worst, 2);
                // Full in the middle of a card large enough to have one.
                if (size.width() > 100) {
                    EXPECT_TRUE(colorNear(drawn.pixelColor(int((at.x() + 150) * dpr), int((at.y() + 60) * dpr)),
                                          QColor::fromRgbF(0, 0, 0, 0.25f), 1));
                }
            }
}

TEST(Elevation, AnInvisibleShadowTakesTheShadowAway) {
    QWidget view;
    applyShadow(&view, Elev2::shadow());
    ASSERT_NE(view.graphicsEffect(), nullptr);
    // The radius and offset are still set here; the clear colour alone makes the shadow invisible.
    applyShadow(&view, {Color::clear(), 6, QPointF(0, 1)});
    EXPECT_EQ(view.graphicsEffect(), nullptr);
    EXPECT_FALSE(shadowOf(&view).isVisible());
}

TEST(PointingHand, ClickableViewsShowThePointingHandAndDisabledOnesLeaveTheCursorAlone) {
    QWidget view;
    pointingHandCursor(&view);
    EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);

    QWidget window;
    window.setCursor(Qt::IBeamCursor);
    auto* row = new QWidget(&window);
    pointingHandCursorIfEnabled(row, false);
    // The attribute is set when a widget gets a cursor of its own. Without it the widget shows its
    // parent's, here the window's text cursor.
    EXPECT_FALSE(row->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(row->cursor().shape(), Qt::IBeamCursor) << "the surroundings' cursor";
    pointingHandCursorIfEnabled(row, true);
    EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
}

TEST(PointingHand, WhileNotEnabledNothingAtAllIsChanged) {
    // A cursor the view's owner set stays.
    QWidget owned;
    // Clearing the cursor in the disabled case would pass the test above but lose this one.
    owned.setCursor(Qt::CrossCursor);
    pointingHandCursorIfEnabled(&owned, false);
    EXPECT_TRUE(owned.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(owned.cursor().shape(), Qt::CrossCursor);

    // So does the hand an earlier enabled call put there: a disabled call neither pushes nor pops.
    QWidget row;
    pointingHandCursorIfEnabled(&row, true);
    pointingHandCursorIfEnabled(&row, false);
    EXPECT_EQ(row.cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace nookery
