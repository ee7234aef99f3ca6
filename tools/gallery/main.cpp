// Draws every design-system component in each of its states onto pages and writes each page as a PNG file, so
// the look can be reviewed side by side with the design. Runs without a display (QT_QPA_PLATFORM=offscreen).
#include "design/CachedWallpaperImage.h"
#include "design/Color.h"
#include "design/DHBadge.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/DHKbd.h"
#include "design/DHRow.h"
#include "design/DHSection.h"
#include "design/DHSegmented.h"
#include "design/DHToggle.h"
#include "design/DHWallpaperThumb.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/MiniDock.h"
#include "design/PlainLabel.h"
#include "design/SFSymbol.h"
#include "design/ThumbnailCache.h"
#include "panels/DisabledAppsPromptView.h"
#include "panels/DriftPromptView.h"
#include "panels/SwitchConfirmationView.h"
#include "panels/SwitchHUDView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

using namespace nookery;

// The context editor's pages (EditorGallery.cpp).
bool editorPages(const QDir& out);
// The onboarding's pages (OnboardingPages.cpp).
bool onboardingPages(const QDir& out);
namespace nookery {
// The application shell's views (AppGallery.cpp).
bool appPages(const QDir& out);
}  // namespace nookery
// The Automations tab's pages (AutomationsGallery.cpp).
bool automationsPages(const QDir& out);
// The editor tabs' pages (TabsGallery.cpp).
bool tabPages(const QDir& out);
// The views that carry a context's name, with names of 200 characters (LongNamesGallery.cpp).
bool longNamesPages(const QDir& out);
// The strip and the popover with a thousand contexts (ManyContextsGallery.cpp).
bool manyContextsPages(const QDir& out);
namespace nookery::gallery {
// The session's installed applications in the chooser and the quit prompt (ApplicationsGallery.cpp).
bool applicationsPages(const QDir& out);
}  // namespace nookery::gallery

namespace {

// A page on the darkest ground with a title, holding rows of captioned specimens.
class Page : public QWidget {
public:
    // The palette colour is painted because autoFillBackground is on. The title is the first entry
    // of the column and later rows are appended below it. Widgets put into the column become
    // children of the page, so they are deleted with it and need no delete of their own.
    explicit Page(const QString& title) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Color::bg0());
        setPalette(p);
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(24, 20, 24, 24);
        column_->setSpacing(14);
        column_->addWidget(makePlainLabel(title, Font::mono(15, FontWeight::semibold), Color::text0()));
    }

    // A new row of specimens under a caption.
    QHBoxLayout* row(const QString& caption) {
        // The caption gets its own line even when it is empty, as on the progress page. The row
        // joins the column before it is returned, so widgets the caller adds become children of
        // the page at once.
        column_->addWidget(makePlainLabel(caption, Font::mono(11, FontWeight::medium), Color::text2()));
        auto* r = new QHBoxLayout;
        r->setSpacing(18);
        r->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        column_->addLayout(r);
        return r;
    }

    // A specimen with a caption below it.
    static QWidget* captioned(QWidget* specimen, const QString& caption) {
        // The box takes the specimen as its child but has no parent itself until the caller adds
        // it to a layout, so the result must always be placed. Centring keeps the specimen at its
        // own width; without it the layout would stretch it to the width of a longer caption.
        auto* box = new QWidget;
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(6, 6, 6, 6);
        l->setSpacing(6);
        l->addWidget(specimen, 0, Qt::AlignHCenter);
        l->addWidget(makePlainLabel(caption, Font::mono(9.5), Color::text3()), 0, Qt::AlignHCenter);
        return box;
    }

    // Gives access to the column for content that is not a single row, such as the icon grids.
    QVBoxLayout* column() { return column_; }

private:
    QVBoxLayout* column_;
};

// Sizes the page to its content, shows it and lets waiting events run, so that layout and painting
// are up to date before the picture is taken. The outcome is printed and returned; a failed write
// does not end the run. An existing picture of the same name is overwritten.
bool save(Page& page, const QDir& out, const QString& name) {
    page.adjustSize();
    page.show();
    QCoreApplication::processEvents();
    const QString path = out.filePath(name + ".png");
    const bool ok = page.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    page.hide();
    return ok;
}

// A plain swatch of a colour over the page ground.
class Swatch : public QWidget {
public:
    // The fixed size is needed because a bare widget that paints itself has no size hint, and a
    // layout could squeeze it to nothing.
    explicit Swatch(QColor color) : color_(std::move(color)) { setFixedSize(72, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset of half a pixel keeps the one-pixel outline sharp: the pen is centred on the
        // path, so a path at 0.5 covers exactly the pixel from 0 to 1. On the widget's very edge,
        // half of the line would be cut off. The fill comes first so that the outline lies over
        // it.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, color_);
        p.setPen(QPen(Color::lineStrong(), 1));
        p.drawPath(path);
    }

private:
    QColor color_;
};

// A plain card body for the elevation specimens.
class Card : public QWidget {
public:
    // As with Swatch, the fixed size stands in for a size hint the widget does not have.
    Card() { setFixedSize(150, 80); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Color::bg2());
    }
};

bool colorsPage(const QDir& out) {
    Page page("Colour tokens");
    struct Token {
        const char* name;
        // Points to the accessor function, not to a colour; the colour is fetched when the swatch
        // is built.
        const QColor& (*color)();
    };
    const Token tokens[] = {
        {"bg0", &Color::bg0},         {"bg1", &Color::bg1},
        {"bg2", &Color::bg2},         {"bg3", &Color::bg3},
        {"line", &Color::line},       {"lineStrong", &Color::lineStrong},
        {"text0", &Color::text0},     {"text1", &Color::text1},
        {"text2", &Color::text2},     {"text3", &Color::text3},
        {"accent", &Color::accent},   {"accentLight", &Color::accentLight},
        {"accentBright", &Color::accentBright}, {"accentDeep", &Color::accentDeep},
        {"accentDeepFaint", &Color::accentDeepFaint}, {"accentFaint", &Color::accentFaint},
        {"green", &Color::green},     {"amber", &Color::amber},
        {"red", &Color::red},         {"onAccent", &Color::onAccent},
        {"violet", &Color::violet},
    };
    QHBoxLayout* row = nullptr;
    for (size_t i = 0; i < std::size(tokens); ++i) {
        // A new row starts at every seventh token. The 21 tokens make three rows, at i = 0, 7 and
        // 14, and the row is always set in the first round. The captions go by position, so text0,
        // the seventh token, stands under "grounds and lines", and a 22nd token would open a
        // fourth row with the last caption.
        if (i % 7 == 0) row = page.row(i == 0 ? "grounds and lines" : (i == 7 ? "text and accents" : "accents and states"));
        row->addWidget(Page::captioned(new Swatch(tokens[i].color()), tokens[i].name));
    }
    auto* elevation = page.row("elevation: plain, Elev1 (hairline + shadow r1 y1), Elev2 (shadow r6 y4)");
    auto* plain = new Card;
    auto* e1 = new Card;
    // The card beside it is left without an elevation, as the one to compare with.
    Elev1::apply(e1);
    auto* e2 = new Card;
    Elev2::apply(e2);
    elevation->addWidget(Page::captioned(plain, "none"));
    elevation->addWidget(Page::captioned(e1, "Elev1"));
    elevation->addWidget(Page::captioned(e2, "Elev2"));
    return save(page, out, "01-colours-elevation");
}

// Draws six weights at five sizes each, 30 specimens, with one row per weight captioned by the
// face name that monoFaceName gives. The system fonts follow in a last row.
bool fontsPage(const QDir& out) {
    Page page("Monospaced font");
    for (FontWeight w : {FontWeight::light, FontWeight::regular, FontWeight::medium, FontWeight::semibold,
                         FontWeight::bold, FontWeight::black}) {
        auto* row = page.row(monoFaceName(w));
        for (qreal size : {10.5, 11.0, 12.0, 14.0, 18.0}) {
            const QFont font = Font::mono(size, w);
            // The size is written in its shortest form, so 10.5 reads "10.5" and 11.0 reads "11".
            // The sample joins modifier symbols, digits and a colon, so their widths and heights
            // can be compared in one string.
            row->addWidget(makePlainLabel(QString("%1 ⌘⌃1 09:41").arg(size), font, Color::text0()));
        }
    }
    auto* system = page.row("system font (light, regular, medium, semibold, bold) and system monospaced fallback");
    for (FontWeight w : {FontWeight::light, FontWeight::regular, FontWeight::medium, FontWeight::semibold,
                         FontWeight::bold})
        system->addWidget(makePlainLabel("Work context", Font::system(13, w), Color::text1()));
    system->addWidget(makePlainLabel("fallback 12 bold", Font::systemMono(12, FontWeight::bold), Color::amber()));
    return save(page, out, "02-fonts");
}

// Fills two grids by a running count. The first holds the context symbols; the second holds the
// short names and, after them, a few further names passed to DHIcon directly.
bool iconsPage(const QDir& out) {
    Page page("Icons");
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    page.column()->addWidget(makePlainLabel("context icons (SFSymbol, in order)", Font::mono(11, FontWeight::medium),
                                            Color::text2()));
    page.column()->addLayout(grid);
    int i = 0;
    for (SFSymbol s : SFSymbol::allCases()) {
        auto* icon = new DHIcon(s.rawValue(), 22, Color::text0(), FontWeight::medium);
        grid->addWidget(Page::captioned(icon, s.rawValue()), i / 9, i % 9);
        ++i;
    }
    auto* aliases = new QGridLayout;
    aliases->setHorizontalSpacing(6);
    aliases->setVerticalSpacing(4);
    page.column()->addWidget(makePlainLabel("short names (alias table, in order) — accent; unknown names draw nothing",
                                            Font::mono(11, FontWeight::medium), Color::text2()));
    page.column()->addLayout(aliases);
    // The second grid has cells of its own, so its count starts again at 0.
    i = 0;
    for (const auto& [shortName, symbol] : DHIcon::aliasRows()) {
        auto* icon = new DHIcon(shortName, 16, Color::accent(), FontWeight::medium);
        aliases->addWidget(Page::captioned(icon, shortName), i / 10, i % 10);
        ++i;
    }
    // The count runs on from the aliases, so these names fill the cells after the last alias and
    // do not land on top of earlier icons. Amber tells them apart from the accent-coloured
    // aliases.
    for (const char* name : {"person", "hand.tap", "square.stack", "play.rectangle", "xmark.app",
                             "arrow.uturn.backward", "arrow.right", "not.a.symbol"}) {
        auto* icon = new DHIcon(name, 16, Color::amber(), FontWeight::medium);
        aliases->addWidget(Page::captioned(icon, name), i / 10, i % 10);
        ++i;
    }
    auto* weights = page.row("weights: ultraLight … black (check, 20)");
    for (FontWeight w : {FontWeight::ultraLight, FontWeight::regular, FontWeight::medium, FontWeight::semibold,
                         FontWeight::bold, FontWeight::black})
        weights->addWidget(new DHIcon("check", 20, Color::text0(), w));
    // Filled icons with cut-outs at the sizes buttons and rows use: a weight that would fill them in is drawn
    // regular.
    auto* cutOuts = page.row("filled icons at 13: regular, medium, semibold, bold, black (cut-outs stay open)");
    // Goes through the weights inside each name, so the five weights of one icon stand next to
    // each other, 25 icons in a single row.
    for (const char* name : {"alert", "clock", "checkCircle", "settings", "lock"})
        for (FontWeight w : {FontWeight::regular, FontWeight::medium, FontWeight::semibold, FontWeight::bold,
                             FontWeight::black})
            cutOuts->addWidget(new DHIcon(name, 13, Color::text0(), w));
    return save(page, out, "03-icons");
}

// Each of the five variants gets one row of seven buttons: three sizes, then one with icons, one
// hovered, one disabled and one both disabled and hovered. A last row holds the special cases.
bool buttonsPage(const QDir& out) {
    Page page("Buttons");
    const std::pair<DHButton::Variant, const char*> variants[] = {{DHButton::Variant::default_, "default"},
                                                                  {DHButton::Variant::subtle, "subtle"},
                                                                  {DHButton::Variant::ghost, "ghost"},
                                                                  {DHButton::Variant::primary, "primary"},
                                                                  {DHButton::Variant::danger, "danger"}};
    const std::pair<DHButton::Size, const char*> sizes[] = {
        {DHButton::Size::sm, "sm"}, {DHButton::Size::md, "md"}, {DHButton::Size::lg, "lg"}};
    for (const auto& [variant, vname] : variants) {
        auto* row = page.row(QString("%1: sm, md, lg · md with icons · hovered · disabled · disabled hovered").arg(vname));
        for (const auto& [size, sname] : sizes) row->addWidget(new DHButton(QString("Switch %1").arg(sname), variant, size));
        auto* icons = new DHButton("Restore", variant, DHButton::Size::md);
        icons->setIconName(QString("arrowD"));
        icons->setIconRightName(QString("chevR"));
        row->addWidget(icons);
        auto* hovered = new DHButton("Hovered", variant, DHButton::Size::md);
        // The hover state is set by hand, because no pointer moves over the page while it is
        // drawn.
        hovered->setHovering(true);
        row->addWidget(hovered);
        auto* disabled = new DHButton("Disabled", variant, DHButton::Size::md);
        disabled->setDisabled(true);
        row->addWidget(disabled);
        auto* disabledHover = new DHButton("Disabled", variant, DHButton::Size::md);
        disabledHover->setDisabled(true);
        // Both states are set together to show how a disabled button looks under the pointer,
        // beside the plain disabled one.
        disabledHover->setHovering(true);
        row->addWidget(disabledHover);
    }
    auto* special = page.row("danger with foreground override (text1) and icons · title shown verbatim");
    auto* overridden = new DHButton("Delete", DHButton::Variant::danger, DHButton::Size::md);
    overridden->setIconName(QString("trash"));
    overridden->setIconRightName(QString("x"));
    overridden->setForegroundOverride(Color::text1());
    special->addWidget(overridden);
    // The title holds an ampersand and tags, which a widget could take for a mnemonic or for rich
    // text; here they must appear as typed.
    special->addWidget(new DHButton("Save & <b>Quit</b>", DHButton::Variant::default_, DHButton::Size::md));
    return save(page, out, "04-buttons");
}

bool componentsPage(const QDir& out) {
    Page page("Small components");
    auto* badges = page.row("badges: default, accent, green, amber");
    badges->addWidget(new DHBadge("Default", DHBadge::Tone::default_));
    badges->addWidget(new DHBadge("12 kept", DHBadge::Tone::accent));
    badges->addWidget(new DHBadge("This Mac", DHBadge::Tone::green));
    badges->addWidget(new DHBadge("Legacy", DHBadge::Tone::amber));

    auto* keys = page.row("key caps: one character (18 × 20), a chord, larger size");
    keys->addWidget(new DHKbd("K", 11));
    keys->addWidget(new DHKbd("⌘⌃1", 11));
    keys->addWidget(new DHKbd("⌘⌃0", 13));

    // The controls get the addresses of these variables through their bindings. As statics they
    // outlive the page; ordinary locals declared after the page would be destroyed before it,
    // while its controls still existed. The same holds for the other statics in this function.
    static int selected = 2;
    static QString pinning = "middle";
    auto* segments = page.row("segmented: selection 2 · value no item has · duplicated value");
    segments->addWidget(new DHSegmented<int>({{1, "Bottom"}, {2, "Left"}, {3, "Right"}}, Binding<int>::to(&selected)));
    // 9 matches neither item, which gives the case of a selection that no segment has.
    static int none = 9;
    segments->addWidget(new DHSegmented<int>({{1, "Grid"}, {2, "List"}}, Binding<int>::to(&none)));
    // "middle" is the selected value and two items carry it, so this shows how a duplicate is
    // drawn.
    segments->addWidget(new DHSegmented<QString>({{"start", "Start"}, {"middle", "Middle"}, {"middle", "Centre"}},
                                                 Binding<QString>::to(&pinning)));

    static bool on = true;
    static bool off = false;
    auto* toggles = page.row("toggles: on, off, disabled");
    toggles->addWidget(new DHToggle(Binding<bool>::to(&on)));
    toggles->addWidget(new DHToggle(Binding<bool>::to(&off)));
    // Bound to the same variable as the first toggle, so the two differ in the enabled state
    // alone.
    auto* disabled = new DHToggle(Binding<bool>::to(&on));
    disabled->setEnabled(false);
    toggles->addWidget(disabled);

    auto* sections = page.row("sections: title + subtitle + accessory with rows · no header · subtitle alone (not shown)");
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    static bool launch = true;
    rowsLayout->addWidget(new DHRow("Name", std::nullopt, false, new DHKbd("Work", 12)));
    rowsLayout->addWidget(new DHRow("Shortcut", QString("Switch from anywhere"), true, new DHKbd("⌘⌃1", 11)));
    rowsLayout->addWidget(new DHRow("Open at login", QString("Hint text"), true, new DHToggle(Binding<bool>::to(&launch))));
    auto* profile = new DHSection(QString("Profile"), QString("How this context looks"), 16,
                                  new DHBadge("3", DHBadge::Tone::accent), rows);
    // The fixed width gives the rows a definite space to spread over, where the section would
    // otherwise shrink to its content.
    profile->setFixedWidth(360);
    // Aligned to the top so that each section keeps its own height and is not stretched to that of
    // the tallest one.
    sections->addWidget(profile, 0, Qt::AlignTop);
    auto* bare = new DHSection(std::nullopt, std::nullopt, 16, nullptr,
                               makePlainLabel("Content starts pad from the top", Font::system(12), Color::text1()));
    sections->addWidget(bare, 0, Qt::AlignTop);
    auto* subtitleOnly = new DHSection(std::nullopt, QString("never shown"), 12, nullptr,
                                       makePlainLabel("Subtitle alone: no header", Font::system(12), Color::text1()));
    sections->addWidget(subtitleOnly, 0, Qt::AlignTop);
    return save(page, out, "05-components");
}

// Puts mini Docks on generated wallpapers: at the bottom for seeds 0 to 6, at the two sides, with
// no icons, and in a larger picture with more icons than its maximum.
bool placeholdersPage(const QDir& out) {
    Page page("Placeholder wallpapers and mini Docks");
    auto* seeds = page.row("seeds 0 to 6 with a Dock at the bottom (count = seed × 3)");
    for (int seed = 0; seed < 7; ++seed) {
        auto* thumb = new DHWallpaperThumb(seed, 168.0, 105.0, 10, DHWallpaperThumb::Detail::normal);
        // The layout sits on the thumbnail itself, so the Dock becomes its child and is painted
        // over the wallpaper. The stretch takes the free height and pushes the Dock down to the
        // margin of 6.
        auto* stack = new QVBoxLayout(thumb);
        stack->setContentsMargins(0, 0, 0, 6);
        stack->addStretch(1);
        // The count grows with the seed: seed 0 asks for 0 icons, seed 2 for 6 and seed 6 for 18,
        // so the row runs from an empty Dock to a crowded one.
        stack->addWidget(new MiniDock(DockPosition::bottom, seed * 3, seed, 5, 5), 0, Qt::AlignHCenter);
        seeds->addWidget(Page::captioned(thumb, QString("seed %1").arg(seed)));
    }
    auto* sides = page.row("left (count 12, max 5) · right (count 12, max 8) · left count 6 · bottom count 0 · seed −1");
    // Builds one thumbnail with a Dock at its side. The place of the stretch decides the side:
    // added before the Dock it pushes it to the right edge, added after it leaves it at the left.
    auto withDock = [](int seed, DockPosition position, int count, int maxV) {
        auto* thumb = new DHWallpaperThumb(seed, 220.0, 150.0, 12);
        auto* stack = new QHBoxLayout(thumb);
        stack->setContentsMargins(6, 0, 6, 0);
        if (position == DockPosition::right) stack->addStretch(1);
        stack->addWidget(new MiniDock(position, count, seed, 10, maxV), 0, Qt::AlignVCenter);
        if (position == DockPosition::left) stack->addStretch(1);
        return thumb;
    };
    sides->addWidget(withDock(1, DockPosition::left, 12, 5));
    sides->addWidget(withDock(4, DockPosition::right, 12, 8));
    sides->addWidget(withDock(5, DockPosition::left, 6, 8));
    auto* empty = new DHWallpaperThumb(6, 220.0, 150.0, 12);
    auto* emptyStack = new QVBoxLayout(empty);
    emptyStack->addStretch(1);
    // A count of 0 on an otherwise ordinary thumbnail, to show what an empty Dock leaves behind.
    emptyStack->addWidget(new MiniDock(DockPosition::bottom, 0, 6, 10, 5), 0, Qt::AlignHCenter);
    sides->addWidget(empty);
    // A seed below zero and a corner value of 0 are edge cases, so this thumbnail is drawn without
    // a Dock over it.
    sides->addWidget(new DHWallpaperThumb(-1, 220.0, 150.0, 0));
    auto* wide = page.row("full row: bottom, count 25, max 10");
    auto* big = new DHWallpaperThumb(2, 420.0, 220.0, 14);
    auto* bigStack = new QVBoxLayout(big);
    bigStack->setContentsMargins(0, 0, 0, 10);
    bigStack->addStretch(1);
    bigStack->addWidget(new MiniDock(DockPosition::bottom, 25, 2, 10, 5), 0, Qt::AlignHCenter);
    wide->addWidget(big);
    return save(page, out, "06-placeholders");
}

// Writes a picture to a temporary folder and shows it through CachedWallpaperImage in two frames,
// next to two images that have nothing to load. The folder is deleted with temp when the function
// returns, so the file is there for as long as the page needs it.
bool thumbnailsPage(const QDir& out) {
    QTemporaryDir temp;
    // A picture with a clear structure: sky gradient, sun at the upper right, dark ground below.
    QImage picture(3000, 2000, QImage::Format_RGB32);
    {
        QPainter p(&picture);
        // The gradient runs from corner to corner, and the sun lies off centre, so a flipped,
        // stretched or wrongly cropped thumbnail is easy to notice.
        QLinearGradient g(0, 0, 3000, 2000);
        g.setColorAt(0, QColor(230, 120, 60));
        g.setColorAt(1, QColor(40, 60, 140));
        p.fillRect(picture.rect(), g);
        p.setBrush(QColor(250, 240, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(2200, 600), 300, 300);
        p.fillRect(QRect(0, 1500, 3000, 500), QColor(20, 40, 60));
    }
    const QString file = temp.filePath("beach.jpg");
    picture.save(file, "JPEG", 90);

    Page page("Wallpaper thumbnails");
    auto* row = page.row("decoded thumbnail (fills its frame) · missing file: fallback · no URL: fallback");
    auto* loaded = new CachedWallpaperImage(URL::fileURL(file.toStdString()), 400, new DHWallpaperThumb(3));
    loaded->setFixedSize(200, 125);
    auto* tall = new CachedWallpaperImage(URL::fileURL(file.toStdString()), 400, new DHWallpaperThumb(3));
    // An upright frame for a picture of 3 to 2. Filling a height of 125 takes a width of about
    // 188, of which 90 fit, so the sides are cut. In the 200 by 125 frame the scaled height is
    // about 133, and just a little is lost above and below.
    tall->setFixedSize(90, 125);
    // Nothing is ever written at this path, so the load cannot succeed and the fallback has to
    // show.
    auto* missing = new CachedWallpaperImage(URL::fileURL(temp.filePath("gone.jpg").toStdString()), 400,
                                             new DHWallpaperThumb(5, std::nullopt, std::nullopt, 0));
    missing->setFixedSize(200, 125);
    auto* none = new CachedWallpaperImage(std::nullopt, 400, new DHWallpaperThumb(0));
    none->setFixedSize(200, 125);
    row->addWidget(loaded);
    row->addWidget(tall);
    row->addWidget(missing);
    row->addWidget(none);
    page.adjustSize();
    page.show();
    // The loop below handles events, for up to 50 ms at a time, until both real thumbnails have
    // their image. It gives up after ten seconds, and the page is then saved as it stands. The
    // other two are left out of the condition because they have no picture to wait for.
    QElapsedTimer timer;
    timer.start();
    while ((!loaded->image() || !tall->image()) && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return save(page, out, "07-thumbnails");
}

// ---- Floating panels ---------------------------------------------------------------------------------------

// A panel's view at its panel's width and the height it asks for (at most `maxHeight`), on a desktop-like ground
// so that its shadow shows.
QWidget* panelSpecimen(QWidget* view, int width, int maxHeight = 10000) {
    auto* desk = new QWidget;
    desk->setAutoFillBackground(true);
    QPalette p = desk->palette();
    p.setColor(QPalette::Window, QColor(58, 62, 74));
    desk->setPalette(p);
    auto* l = new QVBoxLayout(desk);
    l->setContentsMargins(0, 0, 0, 0);
    view->setParent(desk);
    // The view must answer heightForWidth, since a plain widget returns -1 there. The limit
    // matters for long lists: the drift page passes 560, so a view asking for more is drawn at 560
    // and has to scroll, while the default of 10000 leaves ordinary panels at the height they ask
    // for.
    const int height = std::min(view->heightForWidth(width), maxHeight);
    view->setFixedSize(width, height);
    l->addWidget(view);
    // The ground is exactly as large as the view, so it shows through just where the view leaves
    // its own area unpainted. It is returned without a parent, and the caller has to place it.
    desk->setFixedSize(width, height);
    return desk;
}

// Draws the progress panel in each phase of a switch, then finished with different issues, then
// with steps the desktop cannot take, and last the two unusual pairs of contexts.
bool progressPage(const QDir& out) {
    Page page("Switch progress panel");
    ContextProfile home = ContextProfile::make("Home", "home");
    ContextProfile work = ContextProfile::make("Deep Work", "laptopcomputer");
    const std::vector<std::string> oneIssue = {"Wallpaper missing on Studio Display: dunes.jpg \u2014 recapture it on this Mac"};
    const std::vector<std::string> threeIssues = {
        "Wallpaper missing on Studio Display: a very long picture name that goes on and on and on and on and on.jpg "
        "\u2014 recapture it on this Mac, which is long enough to be cut to two lines in the box",
        "Couldn't move Notes.txt", "Dock restart failed"};
    QHBoxLayout* row = nullptr;
    int n = 0;
    auto add = [&](SwitchHUDState state, const QString& caption) {
        // Starts a row without a caption at every third panel. Since n begins at 0, the first call
        // always makes a row before it is used; the count goes on across the loop and the single
        // calls below.
        if (n++ % 3 == 0) row = page.row({});
        row->addWidget(Page::captioned(panelSpecimen(new SwitchHUDView(std::move(state)), 460), caption));
    };
    // The finished phase is left out here because it is drawn below with none, one and three
    // issues. The phase's name is passed with its length, as a string view need not end in a null.
    for (SwitchPhase phase : kAllSwitchPhases)
        if (phase != SwitchPhase::complete)
            add({home, work, phase, {}}, QString::fromUtf8(rawValue(phase).data(), int(rawValue(phase).size())));
    add({home, work, SwitchPhase::complete, {}}, "complete, no issues");
    add({home, work, SwitchPhase::complete, oneIssue}, "complete, 1 issue");
    add({home, work, SwitchPhase::complete, threeIssues}, "complete, 3 issues (first cut to 2 lines)");
    const std::vector<std::string> nothingHere = {
        "Wallpaper couldn't be set: Openbox (XDG_CURRENT_DESKTOP is unset) has no desktop picture this program can set",
        "Dock couldn't be changed: Openbox (XDG_CURRENT_DESKTOP is unset) has no dock this program can change"};
    // The steps this desktop has no means for. They go in as the state's last member, apart from
    // the issues, so a panel can be drawn with them while the switch is still at its files.
    const std::vector<SwitchPhase> notTaken = {SwitchPhase::wallpapers, SwitchPhase::dock, SwitchPhase::restartingDock};
    add({home, work, SwitchPhase::files, {}, notTaken}, "files, nothing here for pictures or Dock");
    add({home, work, SwitchPhase::complete, nothingHere, notTaken}, "complete, pictures and Dock not taken");
    add({home, work, SwitchPhase::complete, {nothingHere.front()}, {SwitchPhase::wallpapers}},
        "complete, pictures not taken");
    // There is no earlier context on a first switch, so the panel has to cope with an empty
    // "from".
    add({std::nullopt, work, SwitchPhase::wallpapers, {}}, "first switch: no from");
    add({work, work, SwitchPhase::files, {}}, "reset: same context both sides");
    page.adjustSize();
    return save(page, out, "08-progress-panel");
}

bool headsUpPage(const QDir& out) {
    Page page("Automation heads-up");
    QHBoxLayout* row = page.row("time rule, at start / after 3.2 s / Wi-Fi with a long name");
    ContextProfile work = ContextProfile::make("Work", "briefcase.fill");
    row->addWidget(Page::captioned(panelSpecimen(new SwitchConfirmationView(work, ContextManager::SwitchTrigger::time, {}, {}), 420), "10s"));
    auto* ticking = new SwitchConfirmationView(work, ContextManager::SwitchTrigger::compound, {}, {});
    // Calls tick by hand, so no real time passes. By the row's caption, 32 ticks are 3.2 seconds,
    // 0.1 each; from 10 that leaves 6.8, which goes with the "7s" below the specimen.
    for (int i = 0; i < 32; ++i) ticking->tick();
    row->addWidget(Page::captioned(panelSpecimen(ticking, 420), "7s"));
    // Long enough to need more than one line at a width of 420, and with an ampersand that must
    // show as text.
    ContextProfile longName = ContextProfile::make("Saturday morning at the allotment with the radio on & the kettle", "leaf.fill");
    row->addWidget(Page::captioned(panelSpecimen(new SwitchConfirmationView(longName, ContextManager::SwitchTrigger::wifi, {}, {}), 420), "wraps"));
    page.adjustSize();
    return save(page, out, "09-heads-up");
}

bool driftPage(const QDir& out) {
    Page page("Drift prompt");
    QHBoxLayout* row = page.row("2 rows / 10 rows, capped at 560 high: the rows scroll");
    DriftReport two;
    two.wallpaper.push_back({UUID::random(), "Wallpaper \u00B7 Studio Display", "dunes.jpg", "beach.jpg", DriftKind::modified});
    two.dock.push_back({UUID::random(), "Icon size", "48 px", "64 px", DriftKind::modified});
    row->addWidget(Page::captioned(panelSpecimen(new DriftPromptView("Home", two, {}, {}, {}), 460), "Dock and Wallpaper"));
    DriftReport ten;
    // Eight wallpaper rows and the two Dock rows below make the ten rows of the caption. At the
    // height limit of 560 they do not all fit, so the picture shows the scrolled list.
    for (int i = 1; i <= 8; ++i)
        ten.wallpaper.push_back({UUID::random(), "Wallpaper \u00B7 Display " + std::to_string(i), "a.jpg", "b.jpg", DriftKind::modified});
    // An added setting leaves the first of its two values empty, a removed one the second; the
    // rows above fill both.
    ten.dock.push_back({UUID::random(), "Recent apps", "", "Shown", DriftKind::added});
    ten.dock.push_back({UUID::random(), "Magnification", "On", "", DriftKind::removed});
    row->addWidget(Page::captioned(panelSpecimen(new DriftPromptView("Work & Play", ten, {}, {}, {}), 460, 560), "10 rows"));
    page.adjustSize();
    return save(page, out, "10-drift-prompt");
}

// Shows the prompt with a partial selection and a context name, then with a full selection, an
// empty name and one app more than the six rows that are visible at once.
bool quitPromptPage(const QDir& out) {
    Page page("Quit prompt");
    QHBoxLayout* row = page.row("3 apps (one unticked) / 7 apps: six rows show, the rest scroll");
    auto apps = [](int count) {
        std::vector<DisabledApp> list;
        // The list has seven names and the loop does not check its bound, so count must be at most
        // 7. A larger page needs more names here first.
        const char* names[] = {"Slack", "Mail", "Music", "Xcode", "Safari", "Notes", "Calendar"};
        for (int i = 0; i < count; ++i)
            list.push_back({std::string("com.example.") + names[i], std::string("/Applications/") + names[i] + ".app", names[i], true});
        return list;
    };
    auto three = apps(3);
    // Apps 0 and 2, Slack and Music, are ticked, which leaves Mail as the unticked one. The
    // selection goes by bundle identifier, not by position or name.
    std::set<std::string> selection = {three[0].bundleID, three[2].bundleID};
    row->addWidget(Page::captioned(panelSpecimen(new DisabledAppsPromptView("Focus", three, {}, {}, selection), 460), "3 apps"));
    auto seven = apps(7);
    std::set<std::string> all;
    for (const auto& a : seven) all.insert(a.bundleID);
    row->addWidget(Page::captioned(panelSpecimen(new DisabledAppsPromptView("", seven, {}, {}, all), 460), "7 apps, no name"));
    page.adjustSize();
    return save(page, out, "11-quit-prompt");
}

}  // namespace

// Runs the page functions one after the other in a single process and collects their results. The
// folder for the pictures is the first argument, or "gallery" below the current directory.
int main(int argc, char** argv) {
    // Must come before QApplication is made, because Qt picks its platform plugin there. A value
    // already in the environment is kept, so the pages can also be drawn on a real display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery"));
    // mkpath also succeeds when the folder exists, so a second run can write into the same place.
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    bool ok = true;
    // With &= each function is called even after an earlier one has failed, so one bad page does
    // not hide the state of the others. Written as ok = ok && ..., the calls after the first
    // failure would be skipped.
    ok &= colorsPage(out);
    ok &= fontsPage(out);
    ok &= iconsPage(out);
    ok &= buttonsPage(out);
    ok &= componentsPage(out);
    ok &= placeholdersPage(out);
    ok &= thumbnailsPage(out);
    ok &= editorPages(out);
    // This call points HOME and the XDG variables at a temporary home and does not put them back,
    // so a page function run later has to set up its own. Keep that in mind when moving or adding
    // calls below.
    ok &= onboardingPages(out);
    ok &= appPages(out);
    ok &= progressPage(out);
    ok &= headsUpPage(out);
    ok &= driftPage(out);
    ok &= quitPromptPage(out);
    ok &= nookery::gallery::applicationsPages(out);
    ok &= automationsPages(out);
    ok &= tabPages(out);
    ok &= manyContextsPages(out);
    ok &= longNamesPages(out);
    // One failed page is enough for exit code 1, so a script can rely on the code; the FAILED
    // lines printed by save name the picture concerned.
    return ok ? 0 : 1;
}
