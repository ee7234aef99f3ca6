/*
 * Checks the measures, colours, opacity and click behaviour of a push button, partly by asking for
 * its values and partly by rendering it to an image and sampling pixels. Two helpers send mouse
 * and hover events straight to the widget, so their effect is there when they return. Pixel
 * colours are compared with small tolerances for rounding and antialiasing. The tests also hold
 * the look, the cursor and the action to a single enabled state, however that state was changed.
 */
#include "DesignTestSupport.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/Font.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace nookery {
namespace {

using test::colorNear;
using Variant = DHButton::Variant;
using Size = DHButton::Size;

// Press and release are both needed, since Qt buttons act on the release by default. They aim at
// the centre of the widget, so it should have its size by then.
void click(QWidget& widget) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The left button causes the release but is no longer held, hence NoButton as the state.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

void hover(QWidget& widget, bool inside) {
    if (inside) {
        // Entering has an event class of its own that carries the local, window and global
        // positions; leaving needs only a plain event.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

TEST(Button, MetricsBySize) {
    struct Case {
        Size size;
        int height;
        qreal padding, font, spacing, radius;
    };
    const Case cases[] = {{Size::sm, 24, 10, 12, 5, 6}, {Size::md, 30, 12, 13, 6, 7}, {Size::lg, 36, 16, 14, 7, 8}};
    for (const auto& c : cases) {
        const auto m = DHButton::metrics(c.size);
        EXPECT_EQ(m.horizontalPadding, c.padding);
        EXPECT_EQ(m.fontSize, c.font);
        EXPECT_EQ(m.spacing, c.spacing);
        EXPECT_EQ(m.cornerRadius, c.radius);

        DHButton plain("Save", Variant::default_, c.size);
        EXPECT_EQ(plain.sizeHint().height(), c.height);
        EXPECT_NEAR(fontPixelSize(plain.font()), c.font, 1e-9);
        EXPECT_EQ(plain.font().weight(), QFont::Medium);

        // Each icon adds its width (one point above the font size) and one spacing.
        DHButton withIcons("Save", Variant::default_, c.size);
        withIcons.setIconName(QString("plus"));
        withIcons.setIconRightName(QString("chevD"));
        // For sm this is 2 * (12 + 1 + 5) = 36, for md 40 and for lg 44. One pixel of slack allows
        // for size hints being whole numbers.
        EXPECT_NEAR(withIcons.sizeHint().width() - plain.sizeHint().width(), 2 * (c.font + 1 + c.spacing), 1.0);
        EXPECT_EQ(withIcons.sizeHint().height(), c.height);
    }
}

TEST(Button, PaletteByVariant) {
    struct Case {
        Variant variant;
        QColor fg, bg, stroke, shadow;
        qreal strokeWidth, shadowRadius;
        bool gradient;
    };
    const Case cases[] = {
        {Variant::default_, Color::text0(), Color::bg3(), Color::line(), QColor::fromRgbF(0, 0, 0, 0.2f), 1, 1, false},
        {Variant::subtle, Color::text1(), Color::clear(), Color::clear(), Color::clear(), 0, 0, false},
        {Variant::ghost, Color::text0(), Color::clear(), Color::line(), Color::clear(), 1, 0, false},
        {Variant::primary, Color::onAccent(), Color::accent(), Color::accentDeep(), Color::accentFaint(), 1, 6, true},
        {Variant::danger, Color::red(), Color::clear(), Color::line(), Color::clear(), 1, 0, false},
    };
    for (const auto& c : cases) {
        const auto p = DHButton::palette(c.variant);
        EXPECT_EQ(p.fg, c.fg);
        // Compared as 8-bit values, because QColor's own comparison also looks at finer components
        // and at how the colour is stored.
        EXPECT_EQ(p.bg.rgba(), c.bg.rgba());
        EXPECT_EQ(p.stroke.rgba(), c.stroke.rgba());
        EXPECT_TRUE(colorNear(p.shadow, c.shadow, 1));
        EXPECT_EQ(p.strokeWidth, c.strokeWidth);
        EXPECT_EQ(p.shadowRadius, c.shadowRadius);
        // The primary variant has a flat ground colour as well as a gradient, so bg alone does not
        // tell how the ground is painted.
        EXPECT_EQ(p.bgGradient.has_value(), c.gradient);
    }
}

TEST(Button, PrimaryMediumIsAGradientCapsuleWithADeepEdgeAndAFaintShadow) {
    DHButton button("Switch", Variant::primary, Size::md);
    const QImage image = test::renderWidget(button);
    // The samples below count rows out of 30, so the height has to hold first. A row is taken at
    // its centre: row 15 lies 15.5 / 30, about 0.52, of the way down.
    ASSERT_EQ(image.height(), 30);
    const int x = 4;  // left of the title, clear of the corners
    // Top to bottom: accentLight to accentBright, inside the edge.
    for (int y : {2, 15, 27})
        EXPECT_TRUE(colorNear(image.pixelColor(x, y), test::lerp(Color::accentLight(), Color::accentBright(), (y + 0.5) / 30), 3)) << y;
    // The 1-point edge, inner half only: the edge colour over the gradient, at half coverage.
    const QColor edge = image.pixelColor(image.width() / 2, 0);
    EXPECT_TRUE(colorNear(edge, test::over(Color::withOpacity(Color::accentDeep(), 0.5), Color::accentLight()), 16));
    // Rounded corners: the very corner shows little more than the soft shadow.
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 40);

    const ShadowStyle shadow = shadowOf(&button);
    EXPECT_EQ(shadow.color.rgba(), Color::accentFaint().rgba());
    EXPECT_EQ(shadow.radius, 6);
    EXPECT_EQ(shadow.offset, QPointF(0, 1));
    EXPECT_EQ(button.foreground(), Color::onAccent());
}

TEST(Button, SubtleHasNoGroundEdgeOrShadow) {
    DHButton button("Cancel", Variant::subtle, Size::md);
    const QImage image = test::renderWidget(button);
    EXPECT_EQ(image.pixelColor(3, 3).alpha(), 0);
    EXPECT_EQ(image.pixelColor(image.width() / 2, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() / 2).alpha(), 0);
    // No effect is attached at all, rather than one with a clear colour.
    EXPECT_EQ(button.graphicsEffect(), nullptr);
    // Only the title is drawn, in text1.
    bool sawText = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The edges of glyphs are antialiased and partly transparent, so only fully opaque
            // pixels carry the pure text colour.
            if (c.alpha() == 255) {
                sawText = true;
                EXPECT_TRUE(colorNear(c, Color::text1(), 2));
            }
        }
    // Without this the loop would also pass on an image that has no opaque pixel.
    EXPECT_TRUE(sawText);
}

TEST(Button, OpacityFollowsDisabledAndHover) {
    DHButton button("Go", Variant::default_, Size::md);
    EXPECT_EQ(button.currentOpacity(), 1.0);
    // At full opacity the ground hides the shadow beneath it, so the plain colour is expected.
    const QColor ground = test::renderWidget(button).pixelColor(4, 15);
    EXPECT_TRUE(colorNear(ground, Color::bg3(), 2));

    // The whole button, its shadow included, is drawn at the opacity: the ground over the 0.2 black shadow.
    const auto expected = [](double opacity) {
        // At 0.4 the ground lies over a shadow of 0.2 * 0.4 = 0.08, which gives an alpha of 0.4 +
        // 0.6 * 0.08 = 0.448. Fading the ground alone would give 0.4 + 0.6 * 0.2 = 0.52.
        return test::overAlpha(Color::withOpacity(Color::bg3(), opacity), QColor::fromRgbF(0, 0, 0, float(0.2 * opacity)));
    };
    hover(button, true);
    EXPECT_TRUE(button.isHovering());
    EXPECT_EQ(button.currentOpacity(), 0.92);
    EXPECT_TRUE(colorNear(test::renderWidget(button).pixelColor(4, 15), expected(0.92), 2));

    button.setDisabled(true);
    // The pointer is still inside, so disabled takes precedence over hover; the two do not
    // multiply to 0.368.
    EXPECT_EQ(button.currentOpacity(), 0.4);
    EXPECT_TRUE(colorNear(test::renderWidget(button).pixelColor(4, 15), expected(0.4), 2));
    hover(button, false);
    EXPECT_FALSE(button.isHovering());
    EXPECT_EQ(button.currentOpacity(), 0.4);
}

TEST(Button, ClicksRunTheActionOnlyWhileEnabledAndTheCursorFollows) {
    int clicks = 0;
    DHButton button("Go", Variant::ghost, Size::sm);
    button.setAction([&] { ++clicks; });
    // The click helper aims at the centre, so the button needs its size first.
    button.resize(button.sizeHint());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    click(button);
    EXPECT_EQ(clicks, 1);

    button.setDisabled(true);
    click(button);
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(button.cursor().shape(), Qt::PointingHandCursor);
    // Hover is still recorded while disabled.
    hover(button, true);
    EXPECT_TRUE(button.isHovering());
    EXPECT_NE(button.cursor().shape(), Qt::PointingHandCursor);

    // Enabling brings the hand cursor back by itself, with no new enter event.
    button.setDisabled(false);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    click(button);
    EXPECT_EQ(clicks, 2);
}

TEST(Button, EnabledHasOneSourceOfTruth) {
    int clicks = 0;
    DHButton button("Go", Variant::default_, Size::md);
    button.setAction([&] { ++clicks; });
    button.resize(button.sizeHint());
    // QWidget's setDisabled and setEnabled are not virtual, so calls through this reference bypass
    // functions of the same name in DHButton. The button can keep up only by following the
    // widget's own enabled state.
    QWidget& widget = button;

    // Disabled through QWidget's own calls, however they are reached.
    widget.setDisabled(true);
    EXPECT_TRUE(button.isDisabled());
    EXPECT_EQ(button.currentOpacity(), 0.4);
    EXPECT_NE(button.cursor().shape(), Qt::PointingHandCursor);
    click(button);
    EXPECT_EQ(clicks, 0);

    // Enabled again through setEnabled: drawn enabled, and the action runs.
    button.setEnabled(true);
    EXPECT_FALSE(button.isDisabled());
    EXPECT_EQ(button.currentOpacity(), 1.0);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    click(button);
    EXPECT_EQ(clicks, 1);

    // The two calls go through different types. A separate flag set by the first would survive the
    // second and leave the button drawn disabled while it acts.
    button.setDisabled(true);
    widget.setEnabled(true);
    EXPECT_EQ(button.currentOpacity(), 1.0) << "drawn as it acts";
    click(button);
    EXPECT_EQ(clicks, 2);

    // A button inside a disabled view is drawn disabled and does nothing.
    QWidget parent;
    button.setParent(&parent);
    // Qt disables the children along with their parent, without a call on the button itself.
    parent.setEnabled(false);
    EXPECT_EQ(button.currentOpacity(), 0.4);
    click(button);
    EXPECT_EQ(clicks, 2);
    // A parent deletes its children, and parent goes out of scope before button does. Without this
    // line it would delete an object that lives on the stack.
    button.setParent(nullptr);
}

TEST(Button, ForegroundOverrideColoursTitleAndBothIcons) {
    DHButton button("Delete", Variant::danger, Size::lg);
    button.setIconName(QString("trash"));
    button.setIconRightName(QString("x"));
    const QColor override(40, 120, 250);
    button.setForegroundOverride(override);
    EXPECT_EQ(button.foreground(), override);

    const QImage image = test::renderWidget(button);
    // In the large size the icon is 14 + 1 = 15 wide, the spacing is 7 and the padding is 16 on
    // each side.
    const int iconSide = 15;
    // Finds the most opaque pixel between two columns, where the drawn colour is least thinned by
    // antialiasing. Four rows at the top and bottom are left out to stay clear of the edge line.
    const auto strongestIn = [&](int x0, int x1) {
        QColor best(0, 0, 0, 0);
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
        return best;
    };
    // The size hint less both paddings, 2 * 16 = 32, is the width of the content. Half of what
    // remains is the left margin, 16 when the image has the hinted width.
    const int left = (image.width() - (button.sizeHint().width() - 32)) / 2;
    const int right = image.width() - left;
    EXPECT_TRUE(colorNear(strongestIn(left, left + iconSide), override, 4)) << "leading icon";
    // The title lies between the icons, so 15 for the icon and 7 for the spacing are left out on
    // either side.
    EXPECT_TRUE(colorNear(strongestIn(left + iconSide + 7, right - iconSide - 7), override, 4)) << "title";
    EXPECT_TRUE(colorNear(strongestIn(right - iconSide, right), override, 4)) << "trailing icon";

    // Without an override the variant's own colour applies again.
    button.setForegroundOverride(std::nullopt);
    EXPECT_EQ(button.foreground(), Color::red());
}

TEST(Button, TitlesAreShownVerbatim) {
    DHButton button("Save & Quit", Variant::default_, Size::md);
    // Qt reads an ampersand in a button's text as the mark of a shortcut letter. The title and the
    // accessible name must keep it as written, and no shortcut may come of it.
    EXPECT_EQ(button.title(), "Save & Quit");
    EXPECT_TRUE(button.shortcut().isEmpty());
    EXPECT_EQ(button.accessibleName(), "Save & Quit");
}

}  // namespace
}  // namespace nookery
