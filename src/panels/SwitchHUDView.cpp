/*
 * Draws the card that follows a context switch, from a SwitchHUDState. The constructor builds the
 * widgets once, mostly empty, and then `rebuildThumbnails` and `refresh` fill them from `state_`.
 * `setState` replaces that state and goes the same way, redoing the thumbnails only when one of
 * the two contexts has changed. Colours, words, fractions and step marks come from static
 * functions of the phase, the issues and the steps not taken, so they can be worked out without a
 * card. The step line is painted by a widget outside the column's layout, which a placeholder
 * inside the layout keeps in position.
 */
#include "panels/SwitchHUDView.h"

#include "design/CachedWallpaperImage.h"
#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/DHWallpaperThumb.h"
#include "design/Font.h"
#include "design/PlaceholderSeed.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "design/WallpaperPreview.h"
#include "panels/PanelParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace nookery {

namespace {

// Shared by the thumbnails and the empty slot, so the arrow stays in the middle when there is no
// context to come from.
constexpr int kThumbWidth = 68;
constexpr int kThumbHeight = 44;
constexpr qreal kThumbRadius = 7;
// Room under the card for its shadow inside the transparent panel.
constexpr int kShadowRoom = 16;

// A context's wallpaper, 68 × 44 with corners of 7, bordered in the target or the plain style.
class ContextThumb : public QWidget {
public:
    ContextThumb(const ContextProfile& context, const std::vector<Display>& screens, bool target) {
        setFixedSize(kThumbWidth, kThumbHeight);
        // Handed to the image as its fallback, with a pattern seeded from the context's id.
        auto* fallback = new DHWallpaperThumb(placeholderSeed(context.id), kThumbWidth, kThumbHeight, kThumbRadius,
                                              DHWallpaperThumb::Detail::simple);
        image_ = new CachedWallpaperImage(previewWallpaperURL(context, screens), 160, fallback, this);
        image_->setGeometry(rect());
        // Clips the image to the rounded outline. A region mask works in whole pixels, without
        // smoothing; the border above follows the same radius.
        image_->setMask(QRegion(roundedRect(QRectF(rect()), kThumbRadius).toFillPolygon().toPolygon()));
        auto* border = target ? new OutlineOverlay(this, kThumbRadius, Color::accent(), 2)
                              : new OutlineOverlay(this, kThumbRadius, Color::withOpacity(Qt::white, 0.1), 1);
        border->setGeometry(rect());
        // The border has to lie above the image, or the image would cover it.
        border->raise();
    }

private:
    CachedWallpaperImage* image_;
};

// The arrow between the thumbnails, filled with a gradient of the phase colour from faint to full.
class PhaseArrow : public QWidget {
public:
    PhaseArrow() { setFixedSize(80, 18); }
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }

protected:
    // Paints the arrow white on a transparent image, then recolours it there. SourceIn keeps the
    // alpha of what is already drawn and takes the new colour, so the gradient shows only inside
    // the arrow. Done straight on the widget, it would also work on the background behind the
    // arrow.
    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        // The image is sized in device pixels, while its ratio keeps the drawing in logical units:
        // at a ratio of 2 it is 160 × 36 pixels for the 80 × 18 widget.
        QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            // This painter has its own block so that it has finished with the image before the
            // image is drawn below.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            DHIcon::paint(p, QRectF(rect()), "arrow.right", 18, Qt::white, FontWeight::semibold);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QLinearGradient gradient(0, 0, width(), 0);
            gradient.setColorAt(0, Color::withOpacity(color_, 0.15));
            gradient.setColorAt(1, color_);
            p.fillRect(rect(), gradient);
        }
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image);
    }

private:
    QColor color_ = Color::accent();
};

// The four step rows on one line: each at its own width, never cut or wrapped, with at least 4 points between
// two rows. The line is centred on the card; when the rows need more than the card's inner width they spread
// into its side padding, so `place` gives the list the card's whole width at the height of its slot.
class StepList : public QWidget {
public:
    using Status = SwitchHUDView::StepStatus;
    explicit StepList(QWidget* card) : QWidget(card) {
        // The list is as wide as the card and lies over other widgets' space, so the mouse must
        // reach what is underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        statuses_.fill(Status::pending);
    }
    void setStatuses(const std::array<Status, 4>& statuses) {
        statuses_ = statuses;
        update();
    }
    // Measured at the full 10.5 points, so the slot keeps its height even when `paintEvent` picks
    // a smaller size.
    static int lineHeight() { return QFontMetrics(Font::mono(10.5)).height(); }
    // "✓" before a done step, "✕" before one not taken, nothing before the others.
    static QString markOf(Status status) {
        if (status == Status::done) return QStringLiteral("✓");
        if (status == Status::notTaken) return QStringLiteral("✕");
        return {};
    }

protected:
    // Works in two passes: the first finds a font size and the width of each row, the second draws
    // with those same widths. A change to how a row is drawn must also be made in the measuring
    // loop, or the rows drift out of place.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        std::array<QString, 4> labels;
        for (std::size_t i = 0; i < 4; ++i)
            labels[i] = SwitchHUDView::stepRows()[i].first + (statuses_[i] == Status::active ? QStringLiteral("…") : QString());
        // The row keeps to the card's inset: where the labels do not fit at 10.5 points they are set a little
        // smaller rather than run to the card's edge.
        const qreal inner = width() - 2 * kInset;
        qreal size = 10.5;
        QFont markFont, labelFont;
        std::array<qreal, 4> widths{};
        qreal total = 0;
        // Tries 10.5, 10.25 and so on down to 8 points. The size at which the loop breaks is the
        // one used, and 8 is accepted even if the rows are still too wide, so the loop always
        // ends.
        for (;; size -= 0.25) {
            markFont = Font::mono(size, FontWeight::medium);
            labelFont = Font::mono(size);
            const QFontMetricsF markMetrics(markFont), labelMetrics(labelFont);
            total = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                widths[i] = labelMetrics.horizontalAdvance(labels[i]);
                if (const QString mark = markOf(statuses_[i]); !mark.isEmpty())
                    widths[i] += markMetrics.horizontalAdvance(mark) + 4;
                total += widths[i];
            }
            // Three gaps lie between four rows, so at least 24 points are kept free for them.
            if (total + 3 * kMinimumGap <= inner || size <= 8) break;
        }
        const QFontMetricsF markMetrics(markFont);
        const QFontMetricsF labelMetrics(labelFont);
        // Spare width is shared among the three gaps: with an inner width of 400, rows totalling
        // 340 get gaps of 20, while rows totalling 390 get the minimum of 8.
        const qreal gap = std::max<qreal>(kMinimumGap, (inner - total) / 3);
        // Centred on the whole width, not the inner one, so that an overflow is split between both
        // sides. With a width of 444 and rows of 390, the line is 414 long and starts at 15,
        // inside the inset of 22.
        qreal x = (width() - (total + 3 * gap)) / 2;
        // Centres the text's ascent and descent together in the height: a height of 14, an ascent
        // of 10 and a descent of 3 put the baseline at 10.5.
        const qreal baseline = (height() + labelMetrics.ascent() - labelMetrics.descent()) / 2;
        for (std::size_t i = 0; i < 4; ++i) {
            // The painter keeps its opacity from one row to the next, so it is set again for each.
            painter.setOpacity(statuses_[i] == Status::pending ? 0.4 : 1.0);
            qreal cx = x;
            const QColor colour = statuses_[i] == Status::done       ? Color::green()
                                  : statuses_[i] == Status::notTaken ? Color::amber()
                                  : statuses_[i] == Status::active   ? Color::text0()
                                                                     : Color::text2();
            if (const QString mark = markOf(statuses_[i]); !mark.isEmpty()) {
                painter.setFont(markFont);
                painter.setPen(colour);
                painter.drawText(QPointF(cx, baseline), mark);
                cx += markMetrics.horizontalAdvance(mark) + 4;
            }
            painter.setFont(labelFont);
            painter.setPen(colour);
            painter.drawText(QPointF(cx, baseline), labels[i]);
            // The measured width already contains the mark and its space of 4, so `x` moves on
            // from the row's start and not from `cx`.
            x += widths[i] + gap;
        }
    }

public:
    static constexpr int kInset = 22;
    static constexpr qreal kMinimumGap = 8;

private:
    std::array<Status, 4> statuses_{};
};

// Keeps the step list over its slot in the card's column, across the card's whole width.
class StepSlot : public QWidget {
public:
    StepSlot(StepList* list) : list_(list) { setFixedHeight(StepList::lineHeight()); }

protected:
    // Both events are needed: when the name above wraps onto another line, the slot moves without
    // changing size.
    void moveEvent(QMoveEvent*) override { place(); }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // `y()` is relative to the slot's parent and the list's geometry to the card, so the slot must
    // sit directly in the card for the two to line up.
    void place() { list_->setGeometry(0, y(), list_->parentWidget()->width(), height()); }
    StepList* list_;
};

// A plain widget of thumbnail size, which `hasFromThumbnail` tells apart from a real one by its
// type.
QWidget* emptySlot() {
    auto* slot = new QWidget;
    slot->setFixedSize(kThumbWidth, kThumbHeight);
    return slot;
}

// The index in `kAllSwitchPhases` serves as the order of phases in `stepStatus`, so that list has
// to stay in running order. A phase not in it counts as the first.
int phasePosition(SwitchPhase phase) {
    for (std::size_t i = 0; i < kAllSwitchPhases.size(); ++i)
        if (kAllSwitchPhases[i] == phase) return static_cast<int>(i);
    return 0;
}

}  // namespace

// ---- Derived values ----------------------------------------------------------------------------------------

QColor SwitchHUDView::accentColor(SwitchPhase phase, const std::vector<std::string>& issues) {
    // Issues that arrive while the switch is still running do not change the colour.
    if (!isDone(phase)) return Color::accent();
    return issues.empty() ? Color::green() : Color::amber();
}

QString SwitchHUDView::phaseLabel(SwitchPhase phase, const std::vector<std::string>& issues) {
    if (!isDone(phase)) return QStringLiteral("SWITCHING…");
    if (issues.empty()) return QStringLiteral("DONE");
    const auto count = issues.size();
    // One issue gives "DONE · 1 ISSUE", three give "DONE · 3 ISSUES".
    return QStringLiteral("DONE · %1 ISSUE%2").arg(count).arg(count == 1 ? "" : "S");
}

QString SwitchHUDView::titleWord(SwitchPhase phase) {
    return (isDone(phase) ? QStringLiteral("Activated") : QStringLiteral("Activating")).toUpper();
}

// Fixed stops, one per phase, not a measure of work done. They must rise in the order the phases
// run, or the bar would move backwards.
double SwitchHUDView::progressFraction(SwitchPhase phase) {
    switch (phase) {
        case SwitchPhase::wallpapers: return 0.15;
        case SwitchPhase::dock: return 0.38;
        case SwitchPhase::restartingDock: return 0.55;
        case SwitchPhase::files: return 0.72;
        case SwitchPhase::quitApps: return 0.86;
        case SwitchPhase::launchApps: return 0.95;
        case SwitchPhase::complete: return 1.0;
    }
    return 0;
}

// The order of the tests matters. A row at position 3 is pending while the current phase is at 1,
// even if it is listed as not taken; once the phase reaches 3 it is active, or not taken if
// listed; from then on it is done or not taken. At `complete` the positions no longer count.
SwitchHUDView::StepStatus SwitchHUDView::stepStatus(SwitchPhase row, SwitchPhase current,
                                                   const std::vector<SwitchPhase>& stepsNotTaken) {
    const int r = phasePosition(row);
    const int c = phasePosition(current);
    if (current != SwitchPhase::complete && r > c) return StepStatus::pending;
    // A step this desktop could not take is not ticked as done, whatever comes after it.
    if (std::find(stepsNotTaken.begin(), stepsNotTaken.end(), row) != stepsNotTaken.end()) return StepStatus::notTaken;
    if (current == SwitchPhase::complete || r < c) return StepStatus::done;
    return StepStatus::active;
}

// The number of rows must stay at four, because `StepList` and `refresh` use arrays of that size.
// `quitApps` and `launchApps` have no row of their own.
const std::vector<std::pair<QString, SwitchPhase>>& SwitchHUDView::stepRows() {
    static const std::vector<std::pair<QString, SwitchPhase>> rows = {
        {QStringLiteral("Wallpapers applied"), SwitchPhase::wallpapers},
        {QStringLiteral("Dock rewritten"), SwitchPhase::dock},
        {QStringLiteral("Restart Dock"), SwitchPhase::restartingDock},
        {QStringLiteral("Moving files"), SwitchPhase::files},
    };
    return rows;
}

// ---- The card ----------------------------------------------------------------------------------------------

SwitchHUDView::SwitchHUDView(SwitchHUDState state, std::vector<Display> screens, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), screens_(std::move(screens)) {
    card_ = new PanelCard(kCardWidth, 18, Color::withOpacity(Color::bg0(), 0.92), Color::lineStrong());
    QVBoxLayout* column = card_->column();
    column->setContentsMargins(22, 22, 22, 22);

    // Thumbnails with the arrow and the phase label between them.
    thumbRow_ = new QHBoxLayout;
    thumbRow_->setSpacing(16);
    thumbRow_->setContentsMargins(0, 0, 0, 18);
    auto* middle = new QVBoxLayout;
    middle->setSpacing(4);
    arrow_ = new PhaseArrow;
    middle->addWidget(arrow_, 0, Qt::AlignHCenter);
    phaseLabel_ = makeTrackedLabel({}, Font::mono(10.5, FontWeight::medium), 0.4, Color::accent());
    phaseLabel_->setAlignment(Qt::AlignHCenter);
    middle->addWidget(phaseLabel_, 0, Qt::AlignHCenter);
    // The stretch gives the middle the spare width. The thumbnails are put on either side of it by
    // `rebuildThumbnails`.
    thumbRow_->addLayout(middle, 1);
    column->addLayout(thumbRow_);

    // Title block.
    title_ = makeTrackedLabel({}, Font::system(11, FontWeight::medium), 0.45, Color::text2());
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    column->addSpacing(4);
    name_ = makeWrappingLabel({}, Font::system(18, FontWeight::semibold), -0.18, Color::text0());
    name_->setAlignment(Qt::AlignHCenter);
    column->addWidget(name_);

    // Progress bar.
    column->addSpacing(16);
    bar_ = new FillBar(4);
    column->addWidget(bar_);

    // Step rows.
    column->addSpacing(8);
    // A child of the card that is not added to the column, since a layout would hold it inside the
    // side padding. The member is a plain QWidget because the class is local to this file, hence
    // the casts.
    stepList_ = new StepList(card_);
    column->addWidget(new StepSlot(static_cast<StepList*>(stepList_)));

    // Issue box.
    issueBox_ = new QWidget;
    auto* boxOuter = new QVBoxLayout(issueBox_);
    // The gap above the box belongs to `issueBox_`, so it disappears together with the box.
    boxOuter->setContentsMargins(0, 12, 0, 0);
    auto* box = new QWidget;
    box->setObjectName("issueBox");
    box->setAttribute(Qt::WA_StyledBackground);
    // The object name limits the rule to the box, so the labels inside get no border of their own.
    // HexArgb keeps the opacity, which the default colour name would drop.
    box->setStyleSheet(QStringLiteral("#issueBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(Color::withOpacity(Color::amber(), 0.08).name(QColor::HexArgb),
                                Color::withOpacity(Color::amber(), 0.35).name(QColor::HexArgb)));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(10, 10, 10, 10);
    boxColumn->setSpacing(4);
    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(6);
    firstRow->addWidget(new DHIcon("exclamationmark.triangle.fill", 10.5, Color::amber(), FontWeight::semibold), 0,
                        Qt::AlignVCenter);
    issueLabel_ = new LineLimitedLabel({}, Font::system(11), Color::text0(), 2);
    firstRow->addWidget(issueLabel_, 1);
    boxColumn->addLayout(firstRow);
    moreLabel_ = makeWrappingLabel({}, Font::system(10.5), 0, Color::text2());
    boxColumn->addWidget(moreLabel_);
    boxOuter->addWidget(box);
    column->addWidget(issueBox_);

    host_ = hostCard(this, card_, 0,
                     {ShadowStyle{Color::withOpacity(Qt::black, 0.6), 30, {0, 20}},
                      ShadowStyle{Color::withOpacity(Qt::black, 0.4), 6, {0, 4}}},
                     kShadowRoom);

    rebuildThumbnails();
    // The first values appear at once; later ones, through `setState`, animate the bar.
    refresh(false);
}

int SwitchHUDView::heightForWidth(int width) const { return host_->heightForWidth(width); }

void SwitchHUDView::setState(SwitchHUDState state) {
    // Has to run before `state_` is overwritten. Contexts are compared by id alone, so an edit to
    // the same context keeps its thumbnail. The last test may read `state_.from` because by then
    // both sides are known to have one.
    const bool sidesChanged = !(state.to.id == state_.to.id) || state.from.has_value() != state_.from.has_value() ||
                              (state.from && !(state.from->id == state_.from->id));
    state_ = std::move(state);
    if (sidesChanged) rebuildThumbnails();
    refresh(true);
}

void SwitchHUDView::rebuildThumbnails() {
    for (QWidget* slot : {fromSlot_, toSlot_}) {
        if (!slot) continue;
        // The old widgets leave the layout at once, so the positions used below are right, while
        // their deletion waits for the event loop.
        thumbRow_->removeWidget(slot);
        slot->deleteLater();
    }
    fromSlot_ = state_.from ? static_cast<QWidget*>(new ContextThumb(*state_.from, screens_, false)) : emptySlot();
    toSlot_ = new ContextThumb(state_.to, screens_, true);
    // Index 0 is left of the arrow and appending is right of it, which gives the order from,
    // arrow, to.
    thumbRow_->insertWidget(0, fromSlot_, 0, Qt::AlignVCenter);
    thumbRow_->addWidget(toSlot_, 0, Qt::AlignVCenter);
}

// Brings everything except the thumbnails in line with `state_`. It sets each value afresh, so it
// can run any number of times for the same state.
void SwitchHUDView::refresh(bool animate) {
    const QColor accent = accentColor(state_.phase, state_.issues);
    static_cast<PhaseArrow*>(arrow_)->setColor(accent);
    phaseLabel_->setText(phaseLabel(state_.phase, state_.issues));
    setLabelColor(phaseLabel_, accent);
    title_->setText(titleWord(state_.phase));
    name_->setText(QString::fromStdString(state_.to.name));

    const double fraction = progressFraction(state_.phase);
    if (animate) bar_->animateTo(fraction, 350);
    else bar_->setFraction(fraction);

    std::array<StepStatus, 4> statuses{};
    for (std::size_t i = 0; i < stepRows().size(); ++i)
        statuses[i] = stepStatus(stepRows()[i].second, state_.phase, state_.stepsNotTaken);
    // Kept for `shownStepStatus`, so that reading back needs no access to the step list.
    shownStatus_.assign(statuses.begin(), statuses.end());
    static_cast<StepList*>(stepList_)->setStatuses(statuses);

    // Issues gathered during the switch stay hidden until it is done.
    const bool showIssues = isDone(state_.phase) && !state_.issues.empty();
    issueBox_->setVisible(showIssues);
    if (showIssues) {
        static_cast<LineLimitedLabel*>(issueLabel_)->setFullText(QString::fromStdString(state_.issues.front()));
        // Cannot wrap below zero, as there is at least one issue here. Three issues show the first
        // one in full and "2 more".
        const auto more = state_.issues.size() - 1;
        moreLabel_->setVisible(more > 0);
        moreLabel_->setText(QStringLiteral("%1 more — see the Switching Log for details.").arg(more));
    }
    // A label's new text is news to its own layout only: the widgets around it keep the heights they measured
    // before (a one-line issue for a two-line one) until they are told, and the panel is fitted to those.
    for (QWidget* label : {static_cast<QWidget*>(issueLabel_), static_cast<QWidget*>(moreLabel_)})
        for (QWidget* widget = label; widget && widget != card_; widget = widget->parentWidget()) widget->updateGeometry();
    // The walk above stops below the card, so the view announces its own new height separately.
    updateGeometry();
}

// ---- Reading back ------------------------------------------------------------------------------------------

QString SwitchHUDView::phaseLabelText() const { return phaseLabel_->text(); }
QString SwitchHUDView::nameText() const { return name_->text(); }
QString SwitchHUDView::titleText() const { return title_->text(); }
// Asks for the explicit hidden flag, because `isVisible` would also be false while the panel
// itself is not shown.
bool SwitchHUDView::showsIssueBox() const { return !issueBox_->isHidden(); }
QString SwitchHUDView::issueText() const { return static_cast<LineLimitedLabel*>(issueLabel_)->fullText(); }
// With a single issue the label is hidden but still holds a "0 more" text, so the flag is checked
// first.
QString SwitchHUDView::moreIssuesText() const { return moreLabel_->isHidden() ? QString() : moreLabel_->text(); }
// `row` counts from 0 in the order of `stepRows()`, so it must be 0 to 3.
SwitchHUDView::StepStatus SwitchHUDView::shownStepStatus(int row) const { return shownStatus_[row]; }
double SwitchHUDView::barFraction() const { return bar_->fraction(); }
bool SwitchHUDView::hasFromThumbnail() const { return dynamic_cast<ContextThumb*>(fromSlot_) != nullptr; }

}  // namespace nookery
