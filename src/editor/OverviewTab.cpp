/*
 * Builds a summary page for one context: a preview picture, tiles with counts, a banner on rule
 * conflicts and a card for switching to it. setInputs drives everything: it stores the inputs,
 * empties the column and makes each widget anew, so a pointer taken from the tab before a call
 * must not be used after it. The preview works on its own copy of the inputs and stacks painted
 * layers around a miniature Dock. While the Dock's app count is still being read it shows as zero,
 * and a subscription calls setInputs again with the same inputs once the count is there.
 */
#include "editor/OverviewTab.h"

#include "editor/DockArchiveSummaries.h"

#include "design/CachedWallpaperImage.h"
#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/DHKbd.h"
#include "design/DHWallpaperThumb.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/MiniDock.h"
#include "design/PlaceholderSeed.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "editor/EditorText.h"
#include "editor/RoundedOverlay.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nookery {

namespace {

constexpr int kPreviewHeight = 220;

// The wallpaper preview: wallpaper, Desktop sketch, miniature Dock and name chip, clipped to radius 14.
class PreviewCard : public QWidget {
public:
    // The order of creation is the stacking order, as a later sibling lies above an earlier one:
    // wallpaper, sketch, Dock, chip, and last the overlay with the rounded edge. Moving a line
    // here changes what covers what.
    PreviewCard(const OverviewTab::Inputs& in, QWidget* parent)
        : QWidget(parent), in_(in), seed_(placeholderSeed(in.context.id)) {
        setFixedHeight(kPreviewHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        wallpaper_ = new CachedWallpaperImage(
            in.previewURL, 1200,
            new DHWallpaperThumb(seed_, std::nullopt, kPreviewHeight, 0, DHWallpaperThumb::Detail::normal), this);
        face_ = new Face(this);
        // A dock at the top lies as at the bottom.
        dock_ = new MiniDock(atTop() ? DockPosition::bottom : in.context.dockConfig.position,
                             dockAppCountIfRead(in.context.dockConfig).value_or(0), seed_, 15, 10, this);
        chip_ = new Face(this, true);
        new RoundedOverlay(14, Color::bg0(), Color::line(), 1, this);
        Elev2::apply(this);
    }

    bool atTop() const { return in_.dockEdge == "top"; }
    // The name chip: its distance from the card's top and leading edges, and its height.
    static constexpr qreal kChipTop = 16;
    static qreal chipHeight() {
        // The taller of the text and the 13-point icon, plus 6 above and 6 below. resizeEvent uses
        // the same figure as the chip's painting, so a Dock at the top clears the chip: a text
        // height of 15 gives a chip of 27, and the Dock starts at 16 + 27 + 8 = 51.
        return std::max<qreal>(QFontMetricsF(Font::system(12, FontWeight::semibold)).height(), 13) + 12;
    }
    MiniDock* dock() const { return dock_; }
    // Capped at nine, the three rows of three that paintSketch has room for. The cap is applied
    // before the cast, so a huge list cannot overflow the int.
    int sketchCount() const { return int(std::min<std::size_t>(in_.context.desktopFileRules.fileNames.size(), 9)); }

protected:
    // The children are placed by hand, as the card has no layout. The wallpaper and both painted
    // layers cover the whole card, so the layers can paint in the card's own coordinates; the Dock
    // alone keeps its preferred size.
    void resizeEvent(QResizeEvent*) override {
        wallpaper_->setGeometry(rect());
        face_->setGeometry(rect());
        chip_->setGeometry(rect());
        const QSize size = dock_->sizeHint();
        QPoint at;
        switch (in_.context.dockConfig.position) {
        // A dock at the top sits below the name chip, which a long name stretches across the card.
        case DockPosition::bottom:
            // Centred across the card. At the bottom it keeps 8 points clear: a Dock 40 high in
            // the 220-point card starts at 220 - 8 - 40 = 172.
            at = {(width() - size.width()) / 2,
                  atTop() ? int(std::ceil(kChipTop + chipHeight())) + 8 : height() - 8 - size.height()};
            break;
        case DockPosition::left: at = {8, (height() - size.height()) / 2}; break;
        case DockPosition::right: at = {width() - 8 - size.width(), (height() - size.height()) / 2}; break;
        }
        dock_->setGeometry(QRect(at, size));
    }

private:
    // Paints the Desktop sketch (below the Dock) or the name chip (above it).
    class Face : public PaintedLayer {
    public:
        // Two of these are needed because the Dock is a widget between them: a single layer could
        // not paint both beneath it and over it.
        Face(PreviewCard* card, bool chip = false) : PaintedLayer(card), card_(card), chip_(chip) {}

    protected:
        void paintLayer(QPainter& painter) override {
            if (chip_)
                paintChip(painter);
            else
                paintSketch(painter);
        }

    private:
        void paintSketch(QPainter& painter) {
            const int count = card_->sketchCount();
            // Three cells of 48 with two gaps of 12 make 168, set 14 from the right edge. In a
            // card 600 wide the grid starts at 600 - 14 - 168 = 418, and the fifth file (i = 4)
            // sits in column 1, row 1, at x = 478 and y = 60.
            const qreal gridWidth = 3 * 48 + 2 * 12;
            const qreal left = width() - 14 - gridWidth;
            for (int i = 0; i < count; ++i) {
                const qreal cellX = left + (i % 3) * (48 + 12);
                const qreal cellY = 14 + (i / 3) * (34 + 12);
                const QRectF icon(cellX + 6, cellY, 36, 28);
                const QPainterPath shape = roundedRect(icon, 4);
                paintShadow(painter, shape, {QColor::fromRgbF(0, 0, 0, 0.3f), 3, QPointF(0, 2)});
                painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.14f));
                strokeInside(painter, shape, QColor::fromRgbF(1, 1, 1, 0.2f), 1);
                // The bar stands for the file's name. It starts 31 down and is 3 high, which fills
                // the 34-point cell.
                painter.fillPath(roundedRect(QRectF(cellX + 9, cellY + 31, 30, 3), 1.5),
                                 QColor::fromRgbF(1, 1, 1, 0.4f));
            }
        }

        void paintChip(QPainter& painter) {
            const auto& in = card_->in_;
            const QFont nameFont = Font::system(12, FontWeight::semibold);
            const QFont activeFont = tracked(Font::system(10.5, FontWeight::semibold), 0.4);
            const QFontMetricsF nameMetrics(nameFont), activeMetrics(activeFont);
            const QString name = oneLine(qstr(in.context.name));
            // What is left for the name after 16 outside the chip on each side, 10 inside it on
            // each side, the icon and its gap, and 80 kept for the active mark. A card 500 wide
            // with an active context leaves 347. The floor of 40 keeps a piece of the name in a
            // very narrow card.
            const qreal maxName = std::max<qreal>(40, width() - 32 - 20 - 13 - 8 - (in.isActive ? 80 : 0));
            const QString shown = nameMetrics.elidedText(name, Qt::ElideRight, maxName);
            qreal contentWidth = 13 + 8 + nameMetrics.horizontalAdvance(shown);
            const QString active = QStringLiteral("ACTIVE");
            // These widths repeat the steps x takes further down: gap, divider, gap, dot, gap,
            // text. A change to one side needs the same change on the other, or the chip no longer
            // fits its content.
            if (in.isActive) contentWidth += 8 + 1 + 8 + 6 + 8 + activeMetrics.horizontalAdvance(active);
            // Takes off again the 12 points of padding that chipHeight adds, leaving the line on
            // which icon, text and dot are centred.
            const qreal contentHeight = chipHeight() - 12;
            const QRectF chip(kChipTop, kChipTop, contentWidth + 20, chipHeight());
            const QPainterPath shape = roundedRect(chip, 7);
            painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.55f));
            strokeInside(painter, shape, QColor::fromRgbF(1, 1, 1, 0.1f), 1);
            qreal x = chip.left() + 10;
            const qreal y = chip.top() + 6;
            DHIcon::paint(painter, QRectF(x, y, 13, contentHeight), qstr(in.context.icon), 13, Color::accent(),
                          FontWeight::medium);
            x += 13 + 8;
            painter.setFont(nameFont);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(x, y, nameMetrics.horizontalAdvance(shown) + 1, contentHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += nameMetrics.horizontalAdvance(shown) + 8;
            if (!in.isActive) return;
            painter.fillRect(QRectF(x, y + (contentHeight - 10) / 2, 1, 10), QColor::fromRgbF(1, 1, 1, 0.15f));
            x += 1 + 8;
            QPainterPath dot;
            dot.addEllipse(QRectF(x, y + (contentHeight - 6) / 2, 6, 6));
            // The glow goes first so that the solid dot lies on top of it.
            paintShadow(painter, dot, {Color::green(), 4, QPointF(0, 0)});
            painter.fillPath(dot, Color::green());
            x += 6 + 8;
            painter.setFont(activeFont);
            painter.setPen(Color::green());
            painter.drawText(QRectF(x, y, activeMetrics.horizontalAdvance(active) + 2, contentHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, active);
        }

        PreviewCard* card_;
        bool chip_;
    };

    OverviewTab::Inputs in_;
    int seed_;
    CachedWallpaperImage* wallpaper_;
    Face* face_;
    MiniDock* dock_;
    Face* chip_;
};

// Empties `layout` and frees what it showed, nested rows included: the widgets of a row layout belong to the tab,
// not to the row, so deleting the row alone would leave them behind on the tab.
void clearOverviewLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once because deleteLater waits for the event loop, and the old widget
            // would stay in sight among the new ones until then. The delay matters: a rebuild may
            // start from a click on "Switch Now", and deleting that button inside its own handler
            // would pull it away from running code.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearOverviewLayout(inner);
        }
        // For a nested row the item is the layout itself, so this frees the row once its content
        // is gone. For a widget it frees just the layout's holder, and a spacer needs nothing more
        // than this.
        delete item;
    }
}

// Gives the words alone, as the tile shows the number separately. For opening apps, 0 gives "no
// apps", 1 gives "app launches" and 3 gives "apps launch".
QString plural(std::size_t n, const char* none, const char* one, const char* many) {
    return QString::fromUtf8(n == 0 ? none : n == 1 ? one : many);
}

}  // namespace

StatTile::StatTile(QString label, QString value, QString hint, QString icon, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), value_(std::move(value)), hint_(std::move(hint)), icon_(std::move(icon)) {
    // Tiles share out the width of their row but keep the height from sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize StatTile::sizeHint() const {
    const QFontMetricsF header(Font::system(10.5, FontWeight::semibold)), value(Font::system(22, FontWeight::semibold)),
        hint(Font::system(10.5));
    // Repeats the downward steps of paintEvent: padding, header, gap, value, gap, hint, padding.
    // With text heights of 13, 27 and 13 that is 12 + 13 + 6 + 27 + 6 + 13 + 12 = 89. If the two
    // drift apart, the hint is cut or the tile gets a loose bottom edge.
    const qreal h = 12 + std::max<qreal>(header.height(), 11) + 6 + value.height() + 6 + hint.height() + 12;
    return {160, int(std::ceil(h))};
}

// The width may shrink well under the preferred 160, with the label and hint shortened to fit, but
// the height never gives way.
QSize StatTile::minimumSizeHint() const { return {60, sizeHint().height()}; }

void StatTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), 10, Color::bg1(), Color::line(), 1);
    const QFont headerFont = tracked(Font::system(10.5, FontWeight::semibold), 0.4);
    const QFont valueFont = Font::system(22, FontWeight::semibold);
    const QFont hintFont = Font::system(10.5);
    const QFontMetricsF header(headerFont), value(valueFont), hint(hintFont);
    const qreal inner = width() - 24;
    qreal y = 12;
    const qreal headerHeight = std::max<qreal>(header.height(), 11);
    DHIcon::paint(painter, QRectF(12, y, 11, headerHeight), icon_, 11, Color::text2(), FontWeight::medium);
    painter.setFont(headerFont);
    painter.setPen(Color::text2());
    // The 17 is the 11-point icon plus its gap of 6. In a tile 160 wide the inner width is 136, so
    // the label starts at 29, has 119 points and ends 12 short of the right edge.
    painter.drawText(QRectF(12 + 11 + 6, y, inner - 17, headerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     header.elidedText(label_.toUpper(), Qt::ElideRight, inner - 17));
    y += headerHeight + 6;
    painter.setFont(valueFont);
    painter.setPen(Color::text0());
    painter.drawText(QRectF(12, y, inner, value.height()), Qt::AlignLeft | Qt::AlignVCenter, value_);
    y += value.height() + 6;
    painter.setFont(hintFont);
    painter.setPen(Color::text3());
    painter.drawText(QRectF(12, y, inner, hint.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     hint.elidedText(hint_, Qt::ElideRight, inner));
}

// Makes just an empty column; the page has no content until the first setInputs.
OverviewTab::OverviewTab(std::function<void()> onSwitch, QWidget* parent)
    : QWidget(parent), onSwitch_(std::move(onSwitch)) {
    setAttribute(Qt::WA_TranslucentBackground);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
}

// Applies the same limit of nine as the preview card, so the number reported here matches what is
// drawn. The two have to change together.
int OverviewTab::sketchCount() const {
    return int(std::min<std::size_t>(inputs_.context.desktopFileRules.fileNames.size(), 9));
}

// Taken by value, so the subscription below can pass inputs_ itself: the argument is then a copy,
// and the move does not read from the object it is filling.
void OverviewTab::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    clearOverviewLayout(column_);
    // These widgets are on their way to deletion, and some are not made again: without conflicts
    // there is no banner, and an active context has no switch card. Left alone, the pointers would
    // dangle. The preview and Dock pointers need no reset, as each pass assigns them anew.
    banner_ = nullptr;
    switchCard_ = nullptr;
    switchButton_ = nullptr;
    tiles_.clear();
    // Bound after the move, so it refers to the new context for the rest of the build.
    const ContextProfile& c = inputs_.context;

    if (inputs_.hasConflicts) {
        auto* banner = new RoundedCard(10, Color::withOpacity(Color::amber(), 0.1), Color::withOpacity(Color::amber(), 0.35), this);
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        row->addWidget(new DHIcon(QStringLiteral("alert"), 14, Color::amber(), FontWeight::medium, banner));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makePlainLabel(QStringLiteral("Automation conflicts detected"),
                                        Font::system(12.5, FontWeight::semibold), Color::text0(), banner));
        texts->addWidget(makePlainLabel(
            QStringLiteral("Two or more rules can fire at the same time. Check the Automations tab."),
            Font::system(11), Color::text2(), banner));
        row->addLayout(texts);
        row->addStretch(1);
        banner_ = banner;
        column_->addWidget(banner);
    }

    auto* preview = new PreviewCard(inputs_, this);
    preview_ = preview;
    dock_ = preview->dock();
    column_->addWidget(preview);

    const std::size_t wallpapers = c.wallpaperPaths.size();
    const std::size_t desktop = c.desktopFileRules.fileNames.size();
    // A large Dock is read on a pool thread: the overview is built again once its count is there.
    const auto appsRead = dockAppCountIfRead(c.dockConfig);
    const int apps = appsRead.value_or(0);
    // Cancelled on each build, whether or not a new one follows, so a wait begun for an earlier
    // context cannot rebuild the page later.
    appsSubscription_.cancel();
    if (!appsRead)
        appsSubscription_ = DockArchiveSummaries::shared().ready().subscribe([this] {
            // The source is shared, so the signal alone does not prove that this context's Dock is
            // done; the count is looked up again first. Once it is there, the rebuild finds it and
            // does not subscribe again, which ends the cycle.
            if (dockAppCountIfRead(inputs_.context.dockConfig)) setInputs(inputs_);
        });
    const std::size_t rules = c.automationRules.size();
    const std::size_t opens = c.launchApps.size();
    const std::size_t closes = c.disabledApps.size();
    struct TileSpec {
        const char* label;
        std::size_t value;
        QString hint;
        const char* icon;
    };
    const std::vector<std::vector<TileSpec>> rows = {
        {{"Wallpapers", wallpapers, wallpapers >= 1 ? "saved per display" : "not captured", "image"},
         {"Desktop", desktop, desktop >= 1 ? "files visible" : "no files", "folder"},
         {"Dock apps", std::size_t(apps), dockHint(c.dockConfig, inputs_.dockEdge), "dock"},
         {"Automations", rules, rules >= 1 ? "rules active" : "none set", "bolt"}},
        {{"Open on Switch", opens, plural(opens, "no apps", "app launches", "apps launch"), "play.rectangle"},
         {"Close on Switch", closes, plural(closes, "no apps", "app quits", "apps quit"), "xmark.app"}},
    };
    // Each tile gets the same stretch within its row, so the second row's two tiles are about
    // twice as wide as the first row's four. At a width of 830 that is (830 - 30) / 4 = 200
    // against (830 - 10) / 2 = 410.
    for (const auto& specs : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        for (const auto& spec : specs) {
            auto* tile = new StatTile(QString::fromUtf8(spec.label), QString::number(spec.value), spec.hint,
                                      QString::fromUtf8(spec.icon), this);
            row->addWidget(tile, 1);
            tiles_.push_back(tile);
        }
        column_->addLayout(row);
    }

    // An active context has nothing to switch to, so the card is left out and switchCard_ and
    // switchButton_ stay null; code that uses them has to test for that.
    if (!inputs_.isActive) {
        auto* card = new RoundedCard(12, Color::bg1(), Color::line(), this);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A long name wraps, inside a long word too, so the title keeps its closing quote and "Switch Now" stays
        // in reach.
        texts->addWidget(new WrappingLabel(QStringLiteral("Switch to \"") + oneLine(qstr(c.name)) + QStringLiteral("\""),
                                           Font::system(13, FontWeight::semibold), Color::text0(), card));
        auto* second = new QHBoxLayout;
        second->setSpacing(4);
        const QFont small = Font::system(11.5);
        second->addWidget(makePlainLabel(QStringLiteral("Applies in under 1 second."), small, Color::text2(), card));
        // The caps sit between two labels so that the line reads as one sentence. Without a
        // shortcut the whole sentence is dropped and just the first label remains.
        if (inputs_.shortcut) {
            second->addWidget(makePlainLabel(QStringLiteral("Press"), small, Color::text2(), card));
            second->addWidget(new DHKbd(*inputs_.shortcut, 9, card));
            second->addWidget(makePlainLabel(QStringLiteral("anywhere."), small, Color::text2(), card));
        }
        second->addStretch(1);
        texts->addLayout(second);
        // The text column takes all the spare width, which gives the title room before it wraps
        // and keeps the button at the right.
        row->addLayout(texts, 1);
        switchButton_ = new DHButton(QStringLiteral("Switch Now"), DHButton::Variant::primary, DHButton::Size::md, card);
        switchButton_->setIconName(QStringLiteral("swap"));
        // Reads onSwitch_ at the moment of the click and does nothing when no callback was given.
        // The page itself does not change here; it shows the context as active once setInputs is
        // called with that state.
        switchButton_->setAction([this] { if (onSwitch_) onSwitch_(); });
        row->addWidget(switchButton_);
        switchCard_ = card;
        column_->addWidget(card);
    }
}

}  // namespace nookery
