/*
 * Builds each design widget, lays it out and paints it offscreen with test::renderWidget, then
 * checks geometry, fonts and sampled pixels. Child positions are read after that call, since it
 * gives the widget its size and activates its layout. Expected colours come from the Color
 * functions, while sizes are written out as numbers. The tests of bound values hand the widget a
 * pointer to a local variable declared before it, so the variable outlives the widget that writes
 * to it.
 */
#include "DesignTestSupport.h"

#include "design/Color.h"
#include "design/DHBadge.h"
#include "design/DHKbd.h"
#include "design/DHRow.h"
#include "design/DHSection.h"
#include "design/DHSegmented.h"
#include "design/DHToggle.h"
#include "design/Elevation.h"
#include "design/Font.h"

#include <QFontInfo>
#include <QLabel>

#include <gtest/gtest.h>

namespace nookery {
namespace {

using test::colorNear;

TEST(Badge, GreenThisMacIsACapitalisedGreenCapsule) {
    DHBadge badge("This Mac", DHBadge::Tone::green);
    EXPECT_EQ(badge.displayText(), "THIS MAC");
    EXPECT_EQ(badge.sizeHint().height(), 18);
    EXPECT_NEAR(fontPixelSize(badge.font()), 10.5, 1e-9);
    EXPECT_EQ(badge.font().weight(), QFont::DemiBold);
    EXPECT_EQ(badge.font().letterSpacingType(), QFont::AbsoluteSpacing);
    // 0.4 × 64 is 25.6, so the stored spacing is 25/64 (0.390625) or 26/64 (0.40625), and both lie
    // within one step of 0.4.
    EXPECT_NEAR(badge.font().letterSpacing(), 0.4, 1.0 / 64);  // Qt keeps 1/64 steps

    const QImage image = test::renderWidget(badge);
    // Ground: green at 0.18, just inside the left edge's half stroke (green at 0.4 over it, half covered).
    EXPECT_TRUE(colorNear(image.pixelColor(3, 9), Color::withOpacity(Color::green(), 0.18), 2));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "corner radius 4";
    const QColor edge = image.pixelColor(image.width() / 2, 0);
    // The stroke is painted over the ground, so the edge must be more opaque than the ground
    // alone. Only the order is compared, because the exact alpha depends on how much of the pixel
    // the stroke covers.
    EXPECT_GT(edge.alpha(), image.pixelColor(3, 9).alpha());
}

TEST(Badge, PaletteByTone) {
    struct Case {
        DHBadge::Tone tone;
        QColor fg, ground, edge;
    };
    const Case cases[] = {
        {DHBadge::Tone::default_, Color::text1(), Color::bg3(), Color::line()},
        {DHBadge::Tone::accent, Color::accentLight(), Color::accentDeepFaint(), Color::accentDeep()},
        {DHBadge::Tone::green, Color::green(), Color::withOpacity(Color::green(), 0.18),
         Color::withOpacity(Color::green(), 0.4)},
        {DHBadge::Tone::amber, Color::amber(), Color::withOpacity(Color::amber(), 0.18),
         Color::withOpacity(Color::amber(), 0.4)},
    };
    for (const auto& c : cases) {
        const auto p = DHBadge::palette(c.tone);
        // rgba() compares eight bits per channel, alpha included. QColor's own equality also looks
        // at the colour spec and at 16-bit channels, so equal-looking colours built in different
        // ways could differ there.
        EXPECT_EQ(p.foreground.rgba(), c.fg.rgba());
        EXPECT_EQ(p.ground.rgba(), c.ground.rgba());
        EXPECT_EQ(p.edge.rgba(), c.edge.rgba());
    }
}

TEST(Kbd, OneCharacterIsTheMinimumCapAndLongerTextsGrow) {
    DHKbd key("K", 11);
    EXPECT_EQ(key.sizeHint(), QSize(18, 20));
    // QFontInfo reports the font that was actually matched, so a silent substitution fails here
    // even though the QFont still names the requested family.
    EXPECT_EQ(QFontInfo(key.font()).family(), "JetBrains Mono");
    EXPECT_EQ(QFontInfo(key.font()).styleName(), "Medium");
    const QImage image = test::renderWidget(key);
    EXPECT_TRUE(colorNear(image.pixelColor(2, 10), Color::bg3(), 3));

    // A longer text widens the cap beyond the 18 minimum but leaves the height at 20, so keys and
    // chords line up in one row.
    DHKbd chord("⌘⌃1", 11);
    EXPECT_GT(chord.sizeHint().width(), 18);
    EXPECT_EQ(chord.sizeHint().height(), 20);
}

TEST(Row, TheDividerIsAboveTheLabel) {
    DHRow row("Name", QString("Shown in the menu"), true, new QLabel("value"));
    test::renderWidget(row);
    ASSERT_NE(row.divider(), nullptr);
    EXPECT_EQ(row.divider()->height(), 1);
    EXPECT_EQ(row.divider()->y(), 0);
    // mapTo gives the position within the row itself. The label's own y() would be relative to its
    // direct parent, which may be an inner container.
    const int labelTop = row.labelView()->mapTo(&row, QPoint(0, 0)).y();
    // The 1 is the divider's height: the label's padding starts below the line, not at the row's
    // top.
    EXPECT_GE(labelTop, 1 + DHRow::verticalPadding);
    ASSERT_NE(row.hintView(), nullptr);
    EXPECT_GT(row.hintView()->mapTo(&row, QPoint(0, 0)).y(), labelTop);
    // Plain text keeps markup characters in a hint visible as typed; QLabel's automatic format
    // could render them as rich text.
    EXPECT_EQ(row.hintView()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.labelView()->mapTo(&row, QPoint(0, 0)).x(), DHRow::horizontalPadding);
    // The content sits at the far end.
    EXPECT_EQ(row.content()->geometry().right(), row.width() - 1 - DHRow::horizontalPadding);

    // Hint, divider and content are all optional, and the accessors return null for an absent hint
    // or divider, so callers must check before using them.
    DHRow plain("Name", std::nullopt, false, nullptr);
    EXPECT_EQ(plain.divider(), nullptr);
    EXPECT_EQ(plain.hintView(), nullptr);
}

TEST(Section, WithoutTitleOrAccessoryThereIsNoHeader) {
    auto* content = new QLabel("content");
    // A subtitle does not create a header by itself: with neither title nor accessory it is
    // dropped, and the content starts at the padding on both axes.
    DHSection section(std::nullopt, QString("never shown"), 16, nullptr, content);
    test::renderWidget(section, QSize(300, 120));
    EXPECT_EQ(section.header(), nullptr);
    EXPECT_EQ(section.subtitleView(), nullptr);
    EXPECT_EQ(content->y(), 16);
    EXPECT_EQ(content->x(), 16);
}

TEST(Section, WithATitleTheContentStartsPadBelowTheHeader) {
    auto* content = new QLabel("content");
    DHSection section(QString("Profile"), QString("Name and icon"), 14, nullptr, content);
    test::renderWidget(section, QSize(300, 200));
    ASSERT_NE(section.header(), nullptr);
    EXPECT_EQ(section.titleView()->mapTo(&section, QPoint(0, 0)).y(), 14);
    EXPECT_EQ(section.titleView()->mapTo(&section, QPoint(0, 0)).x(), 14);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below the header, then the padding of 14.
    EXPECT_EQ(content->y(), section.header()->geometry().bottom() + 1 + 14);
    EXPECT_NEAR(fontPixelSize(section.titleView()->font()), 14, 1e-9);
    EXPECT_EQ(section.titleView()->font().weight(), QFont::DemiBold);
    ASSERT_NE(section.subtitleView(), nullptr);
}

TEST(Section, AnAccessoryAloneMakesAHeaderAndTheCardIsElevated) {
    auto* accessory = new QLabel("3");
    auto* content = new QLabel("content");
    DHSection section(std::nullopt, std::nullopt, 10, accessory, content);
    const QImage image = test::renderWidget(section, QSize(200, 100));
    ASSERT_NE(section.header(), nullptr);
    EXPECT_EQ(accessory->parentWidget(), section.header());
    // right() is the last column inside the accessory and width() - 1 the last one of the header,
    // so exactly 10 columns of padding remain between them.
    EXPECT_EQ(accessory->geometry().right(), section.header()->width() - 1 - 10);
    EXPECT_EQ(accessory->mapTo(&section, QPoint(0, 0)).y(), 10);
    EXPECT_EQ(shadowOf(&section), Elev1::shadow());
    EXPECT_EQ(section.graphicsEffect(), nullptr) << "the shadow is painted behind the card, not by an effect";
    EXPECT_NE(section.findChild<QWidget*>("elev1Hairline"), nullptr);
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 40) << "rounded card: only the hairline and the shadow";
    EXPECT_TRUE(colorNear(image.pixelColor(100, 50), Color::bg1(), 2));
}

TEST(Section, AWrappingSubtitleUsesTheWholeLineBesideTheAccessory) {
    auto* accessory = new QLabel("Add App");
    DHSection section(QString("Apps to Open"),
                      QString("These apps launch when you switch to this context, in the order listed here, and keep "
                              "running when you switch away again."),
                      16, accessory, new QLabel("content"));
    // Wrapping is switched on before the layout runs, because a wrapping QLabel suggests a width
    // of its own that can be far narrower than the free space.
    section.subtitleView()->setWordWrap(true);
    test::renderWidget(section, QSize(640, 200));
    // The card's 640 less 16 of padding on both sides leaves 608; the accessory and a gap of 8 are
    // taken from that.
    const int room = 640 - 2 * 16 - accessory->width() - 8;
    EXPECT_GE(section.subtitleView()->width(), room - 1) << "wraps at the line's end, not at a guessed width";
    EXPECT_EQ(accessory->geometry().right(), section.header()->width() - 1 - 16);
}

TEST(Segmented, SelectionFollowsTheBoundValue) {
    // A value that matches no item leaves the picker without a selection instead of falling back
    // to the first segment.
    int value = 7;  // no item has it
    DHSegmented<int> picker({{1, "One"}, {2, "Two"}, {3, "Three"}}, Binding<int>::to(&value));
    ASSERT_EQ(picker.segmentCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(picker.segment(i)->isSelected());

    picker.segment(1)->click();
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(picker.segment(0)->isSelected());
    EXPECT_TRUE(picker.segment(1)->isSelected());

    // Writing the variable directly bypasses the picker, so refresh() is called to bring the
    // selection in line. A click needs no such call.
    value = 3;
    picker.refresh();
    EXPECT_TRUE(picker.segment(2)->isSelected());
    EXPECT_FALSE(picker.segment(1)->isSelected());
    EXPECT_EQ(picker.segment(0)->cursor().shape(), Qt::PointingHandCursor);
}

TEST(Segmented, ItemsSharingAValueAreSelectedTogether) {
    QString value = "start";
    // Selection compares values, not positions: "start" marks segments 0 and 2 alike.
    DHSegmented<QString> picker({{"start", "Start"}, {"end", "End"}, {"start", "Begin"}},
                                Binding<QString>::to(&value));
    EXPECT_TRUE(picker.segment(0)->isSelected());
    EXPECT_FALSE(picker.segment(1)->isSelected());
    EXPECT_TRUE(picker.segment(2)->isSelected());
}

TEST(Segmented, SegmentsAre26HighWithTheSelectedOneRaised) {
    int value = 1;
    DHSegmented<int> picker({{1, "Bottom"}, {2, "Left"}}, Binding<int>::to(&value));
    const QImage image = test::renderWidget(picker);
    EXPECT_EQ(picker.segment(0)->height(), 26);
    // The track adds 3 above and below the segments: 26 + 2 * 3 = 32.
    EXPECT_EQ(picker.height(), 26 + 2 * 3);
    EXPECT_EQ(picker.segment(0)->pos(), QPoint(3, 3));
    const QRect first = picker.segment(0)->geometry();
    const QRect second = picker.segment(1)->geometry();
    // Sampling 3 pixels in from the left at mid-height stays clear of the rounded corners and the
    // centred text. The selected segment shows its raised colour, the other one the track's.
    EXPECT_TRUE(colorNear(image.pixelColor(first.left() + 3, first.center().y()), Color::bg3(), 3));
    EXPECT_TRUE(colorNear(image.pixelColor(second.left() + 3, second.center().y()), Color::bg1(), 3));
}

TEST(Toggle, AClickFlipsTheBoundValue) {
    bool on = false;
    DHToggle toggle(Binding<bool>::to(&on));
    toggle.click();
    EXPECT_TRUE(on);
    const QImage image = test::renderWidget(toggle);
    // The switch is painted straight after the click without running the event loop, so the accent
    // colour has to show at once.
    EXPECT_TRUE(colorNear(image.pixelColor(5, DHToggle::switchHeight / 2), Color::accent(), 3));
    toggle.click();
    EXPECT_FALSE(on);
}

}  // namespace
}  // namespace nookery
