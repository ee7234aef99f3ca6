#include "onboarding/OnboardingStages.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/DHKbd.h"
#include "design/DHWallpaperThumb.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/MiniDock.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "onboarding/PermissionViews.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace nookery {

namespace {

QColor white(double opacity) { return Color::withOpacity(Qt::white, opacity); }
QColor black(double opacity) { return Color::withOpacity(Qt::black, opacity); }

// The ground of the hint pills: near-black at an opacity of the pill's own.
QColor pillGround(double opacity) { return QColor::fromRgbF(0.0392f, 0.0471f, 0.0549f, float(opacity)); }

// A miniature Dock as an image, drawn once per count and seed.
const QPixmap& miniDockImage(int count, int seed) {
    static QHash<quint64, QPixmap> cache;
    const quint64 key = (quint64(quint32(count)) << 32) | quint32(seed);
    auto it = cache.find(key);
    if (it == cache.end()) {
        MiniDock dock(DockPosition::bottom, count, seed, 10, 5);
        dock.resize(dock.sizeHint());
        // At the screen's pixel ratio, which the grab of a widget that is never shown takes.
        const QPixmap image = dock.grab();
        it = cache.insert(key, image);
    }
    return *it;
}

// Draws a miniature Dock centred horizontally in `screen`, `bottomInset` above its bottom edge, scaled about its
// own centre and never wider than `maxWidth`.
void drawMiniDock(QPainter& p, const QRectF& screen, int count, int seed, qreal bottomInset, qreal scale,
                  qreal maxWidth = 1e9) {
    const QPixmap& image = miniDockImage(count, seed);
    QSizeF size = image.deviceIndependentSize();
    if (size.width() > maxWidth) size *= maxWidth / size.width();
    QRectF frame(screen.center().x() - size.width() / 2, screen.bottom() - bottomInset - size.height(), size.width(),
                 size.height());
    const QPointF c = frame.center();
    QRectF scaled(c.x() - frame.width() * scale / 2, c.y() - frame.height() * scale / 2, frame.width() * scale,
                  frame.height() * scale);
    p.drawPixmap(scaled, image, QRectF(QPointF(), QSizeF(image.size())));
}

struct DockSpec {
    int count;
    int seed;
    qreal bottomInset;
    qreal scale;
    qreal maxWidth = 1e9;
};

// A miniature screen: its shadow, the made-up wallpaper, an optional Dock, and a border drawn over them, all
// clipped to the rounded shape.
void paintScreen(QPainter& p, const QRectF& r, int seed, qreal radius, const QColor& border,
                 std::optional<DockSpec> dock, const ShadowStyle& shadow) {
    const QPainterPath shape = roundedRect(r, radius);
    paintShadow(p, shape, shadow);
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    DHWallpaperThumb::paint(p, r, seed, radius);
    if (dock) drawMiniDock(p, r, dock->count, dock->seed, dock->bottomInset, dock->scale, dock->maxWidth);
    p.restore();
    strokeInside(p, shape, border, 1);
}

// A capsule hint at the bottom of a stage: its items in a row on a translucent near-black ground.
class HintPill : public QWidget {
public:
    HintPill(int horizontal, int vertical, int spacing, double groundOpacity, QWidget* parent)
        : QWidget(parent), opacity_(groundOpacity) {
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(horizontal, vertical, horizontal, vertical);
        row_->setSpacing(spacing);
    }
    QHBoxLayout* row() const { return row_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        paintRoundedCard(p, r, r.height() / 2, pillGround(opacity_), white(0.08), 1);
    }

private:
    QHBoxLayout* row_;
    double opacity_;
};

// The accent dot of the welcome hint, with its glow.
class GlowDot : public QWidget {
public:
    explicit GlowDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Color::accent());
        p.drawEllipse(QRectF(rect()));
    }
};

// Puts `pill` at the bottom centre of `stage`, `bottom` above its edge.
void placeAtBottom(QWidget* stage, QWidget* pill, int bottom) {
    auto* column = new QVBoxLayout(stage);
    column->setContentsMargins(0, 0, 0, bottom);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(pill, 0, Qt::AlignHCenter);
}

}  // namespace

// ---- AppMark ----------------------------------------------------------------------------------------------------

AppMark::AppMark(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(QSizeF(size, size).toSize());
    applyShadow(this, ShadowStyle{Color::accentFaint(), 6, QPointF(0, 2)});
}

AppMark::Geometry AppMark::geometry(qreal size) {
    return Geometry{size / 4,
                    size / 2,
                    1.5,
                    QPointF(-0.1 * size, 0.1 * size),
                    QPointF(0.1 * size, -0.1 * size),
                    0.9,
                    0.9 * 0.55};
}

void AppMark::paint(QPainter& p, const QRectF& rect) {
    const Geometry g = geometry(rect.width());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, Color::accentLight());
    gradient.setColorAt(1, Color::accentBright());
    p.fillPath(roundedRect(rect, g.cornerRadius), gradient);
    const QPointF c = rect.center();
    const QSizeF side(g.squareSide, g.squareSide);
    for (auto [offset, opacity] : {std::pair{g.backOffset, g.backOpacity}, std::pair{g.frontOffset, g.frontOpacity}}) {
        QRectF square(QPointF(), side);
        square.moveCenter(c + offset);
        p.fillPath(roundedRect(square, g.squareRadius), Color::withOpacity(Color::onAccent(), opacity));
    }
    p.restore();
}

void AppMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, size_, size_));
}

// ---- GridOverlay ------------------------------------------------------------------------------------------------

std::vector<QLineF> GridOverlay::lines(const QSizeF& size) {
    std::vector<QLineF> result;
    for (qreal x = 0; x < size.width(); x += spacing) result.emplace_back(x, 0, x, size.height());
    for (qreal y = 0; y < size.height(); y += spacing) result.emplace_back(0, y, size.width(), y);
    return result;
}

void GridOverlay::paint(QPainter& p, const QSizeF& size) {
    p.save();
    p.setPen(QPen(white(0.02), 1));
    for (const auto& line : lines(size)) p.drawLine(line);
    p.restore();
}

// ---- StageWelcome -----------------------------------------------------------------------------------------------

StageWelcome::StageWelcome(QWidget* parent) : QWidget(parent) {
    auto* pill = new HintPill(14, 8, 8, 0.7, this);
    auto* dot = new GlowDot(pill);
    applyShadow(dot, ShadowStyle{Color::accent(), 6, QPointF()});
    pill->row()->addWidget(dot, 0, Qt::AlignVCenter);
    pill->row()->addWidget(makePlainLabel(QStringLiteral("1 Mac \u00B7 many modes \u00B7 <1s switch"),
                                          tracked(Font::mono(11), 0.5), Color::text1(), pill));
    placeAtBottom(this, pill, 60);
}

std::vector<StageWelcome::Desktop> StageWelcome::desktops() {
    std::vector<Desktop> result;
    const int seeds[] = {1, 2, 5};
    for (int i = 0; i < 3; ++i) result.push_back({seeds[i], QPointF(40.0 * (i - 1), 18.0 * (i - 1)), 4.0 * (i - 1)});
    return result;
}

void StageWelcome::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    for (const auto& d : desktops()) {
        p.save();
        p.translate(centre + d.offset);
        p.rotate(d.degrees);
        const QRectF r(-130, -85, 260, 170);
        paintScreen(p, r, d.seed, 12, white(0.12), DockSpec{5, d.seed, 10, 1.0, 130},
                    ShadowStyle{black(0.6), 20, QPointF(0, 18)});
        p.restore();
    }
}

// ---- StageContexts ----------------------------------------------------------------------------------------------

std::vector<StageContexts::Card> StageContexts::exampleCards() {
    return {{QStringLiteral("Work Focus"), QStringLiteral("briefcase"), QStringLiteral("\u2318\u23031"), 1},
            {QStringLiteral("Personal"), QStringLiteral("home"), QStringLiteral("\u2318\u23032"), 2}};
}

StageContexts::StageContexts(std::vector<Card> cards, QWidget* parent) : QWidget(parent), cards_(std::move(cards)) {}

void StageContexts::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QFont nameFont = Font::system(13, FontWeight::semibold);
    const QFont shortcutFont = Font::mono(10.5);
    const QFontMetricsF nameMetrics(nameFont), shortcutMetrics(shortcutFont);
    const qreal captionHeight = 12 + std::max<qreal>(nameMetrics.height(), 12) + 4 + shortcutMetrics.height() + 12;
    const qreal cardHeight = 120 + captionHeight;
    const int n = int(cards_.size());
    const qreal rowWidth = n * 200 + std::max(0, n - 1) * 18;
    const QRectF area = QRectF(rect()).adjusted(40, 40, -40, -40);
    qreal x = area.center().x() - rowWidth / 2;
    const qreal y = area.center().y() - cardHeight / 2;
    for (const auto& card : cards_) {
        const QRectF r(x, y, 200, cardHeight);
        const QPainterPath shape = roundedRect(r, 12);
        paintShadow(p, shape, ShadowStyle{black(0.5), 14, QPointF(0, 12)});
        p.save();
        p.setClipPath(shape, Qt::IntersectClip);
        const QRectF picture(r.left(), r.top(), 200, 120);
        DHWallpaperThumb::paint(p, picture, card.seed, 0);
        drawMiniDock(p, picture, 5, card.seed, 8, 0.85);
        const QRectF caption(r.left(), picture.bottom(), 200, captionHeight);
        p.fillRect(caption, Color::bg2());
        const qreal lineHeight = std::max<qreal>(nameMetrics.height(), 12);
        const QRectF line(caption.left() + 12, caption.top() + 12, 176, lineHeight);
        DHIcon::paint(p, QRectF(line.left(), line.top(), 12, lineHeight), card.icon, 12, Color::accent(),
                      FontWeight::medium);
        p.setFont(nameFont);
        p.setPen(Color::text0());
        p.drawText(QRectF(line.left() + 18, line.top(), 158, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(card.name, Qt::ElideRight, 158));
        p.setFont(shortcutFont);
        p.setPen(Color::text2());
        p.drawText(QRectF(line.left(), line.bottom() + 4, 176, shortcutMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, card.shortcut);
        p.restore();
        strokeInside(p, shape, white(0.10), 1);
        x += 218;
    }
}

// ---- StageWallpaper ---------------------------------------------------------------------------------------------

StageWallpaper::StageWallpaper(QWidget* parent) : QWidget(parent) {}

void StageWallpaper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(40, 40, -40, -40);
    // Two columns at most 200 and 240 wide around the arrow, shrunk alike when the stage is narrower.
    const qreal fixed = 20 + 2 * 14;
    const qreal scale = std::min<qreal>(1.0, (area.width() - fixed) / 440.0);
    const qreal leftWidth = 200 * scale, rightWidth = 240 * scale;
    const QFont labelFont = Font::mono(10.5);
    const qreal labelHeight = QFontMetricsF(labelFont).height();
    qreal x = area.center().x() - (leftWidth + rightWidth + fixed) / 2;
    struct Display {
        int seed;
        qreal width;
        QString label;
    };
    const Display displays[] = {{1, leftWidth, QStringLiteral("Built-in Retina \u00B7 2560\u00D71600")},
                                {2, rightWidth, QStringLiteral("LG UltraFine \u00B7 3840\u00D72160")}};
    for (int i = 0; i < 2; ++i) {
        const auto& d = displays[i];
        const qreal height = d.width / 1.6;
        const qreal top = area.center().y() - (height + 8 + labelHeight) / 2;
        const QRectF screen(x, top, d.width, height);
        paintScreen(p, screen, d.seed, 10, white(0.10), std::nullopt, ShadowStyle{black(0.5), 12, QPointF(0, 10)});
        p.setFont(labelFont);
        p.setPen(Color::text2());
        p.drawText(QRectF(x - 20, screen.bottom() + 8, d.width + 40, labelHeight), Qt::AlignCenter, d.label);
        x += d.width + 14;
        if (i == 0) {
            DHIcon::paint(p, QRectF(x, area.center().y() - 10, 20, 20), QStringLiteral("arrowLR"), 20, Color::accent(),
                          FontWeight::medium);
            x += 20 + 14;
        }
    }
}

// ---- StageDock --------------------------------------------------------------------------------------------------

StageDock::StageDock(QWidget* parent) : QWidget(parent) {}

std::vector<StageDock::Chip> StageDock::chips() {
    return {{QStringLiteral("Left"), false}, {QStringLiteral("Bottom"), true}, {QStringLiteral("Right"), false}};
}

namespace {

struct DockStageLayout {
    QRectF screen;
    std::vector<QRectF> chips;
};

DockStageLayout dockStageLayout(const QSizeF& size) {
    const QRectF area = QRectF(QPointF(), size).adjusted(30, 30, -30, -30);
    const qreal width = std::min<qreal>(500, area.width());
    const qreal chipHeight = QFontMetricsF(Font::system(12, FontWeight::medium)).height() + 20;
    qreal screenHeight = width / 1.6;
    qreal screenWidth = width;
    if (screenHeight + 14 + chipHeight > area.height()) {
        screenHeight = std::max<qreal>(0, area.height() - 14 - chipHeight);
        screenWidth = screenHeight * 1.6;
    }
    const qreal top = area.center().y() - (screenHeight + 14 + chipHeight) / 2;
    DockStageLayout l;
    l.screen = QRectF(area.center().x() - screenWidth / 2, top, screenWidth, screenHeight);
    const qreal chipWidth = (width - 2 * 8) / 3;
    const qreal left = area.center().x() - width / 2;
    for (int i = 0; i < 3; ++i)
        l.chips.emplace_back(left + i * (chipWidth + 8), l.screen.bottom() + 14, chipWidth, chipHeight);
    return l;
}

}  // namespace

std::vector<QRectF> StageDock::chipRects(const QSizeF& size) { return dockStageLayout(size).chips; }

void StageDock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto l = dockStageLayout(QSizeF(size()));
    paintScreen(p, l.screen, 1, 12, white(0.10), DockSpec{7, 1, 12, 0.95}, ShadowStyle{black(0.5), 16, QPointF(0, 12)});
    const auto all = chips();
    p.setFont(Font::system(12, FontWeight::medium));
    for (size_t i = 0; i < all.size(); ++i) {
        const bool on = all[i].selected;
        paintRoundedCard(p, l.chips[i], 8, on ? Color::accentDeepFaint() : Color::bg2(),
                         on ? Color::accentDeep() : Color::line(), 1);
        p.setPen(on ? Color::accentLight() : Color::text1());
        p.drawText(l.chips[i], Qt::AlignCenter, all[i].label);
    }
}

// ---- StageAutomate ----------------------------------------------------------------------------------------------

StageAutomate::StageAutomate(QWidget* parent) : QWidget(parent) {}

std::vector<StageAutomate::Chip> StageAutomate::chips() {
    return {{QStringLiteral("clock"), QStringLiteral("Time is"), false},
            {QString(), QStringLiteral("9:00 AM"), false},
            {QStringLiteral("wifi"), QStringLiteral("Wi-Fi is"), false},
            {QString(), QStringLiteral("Office-5G"), false},
            {QStringLiteral("briefcase"), QStringLiteral("Work Focus"), true}};
}

namespace {

// Draws a rule chip with its left edge at `x`, centred on `midY`; answers its width.
qreal paintChip(QPainter& p, qreal x, qreal midY, const StageAutomate::Chip& chip, const QColor& iconColor) {
    const QFont font = Font::system(12, chip.target ? FontWeight::semibold : FontWeight::regular);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(chip.text);
    const qreal width = 10 + (chip.icon.isEmpty() ? 0 : 12 + 6) + textWidth + 10;
    const QRectF r(x, midY - 14, width, 28);
    paintRoundedCard(p, r, 6, chip.target ? Color::accentDeepFaint() : Color::bg3(),
                     chip.target ? Color::accentDeep() : Color::line(), 1);
    qreal cx = r.left() + 10;
    if (!chip.icon.isEmpty()) {
        DHIcon::paint(p, QRectF(cx, r.top(), 12, r.height()), chip.icon, 12, iconColor, FontWeight::medium);
        cx += 18;
    }
    p.setFont(font);
    p.setPen(chip.target ? Color::accentLight() : Color::text0());
    p.drawText(QRectF(cx, r.top(), textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, chip.text);
    return width;
}

qreal paintWord(QPainter& p, qreal x, qreal midY, const QString& text) {
    const QFont font = Font::system(13);
    const QFontMetricsF m(font);
    p.setFont(font);
    p.setPen(Color::text1());
    const qreal w = m.horizontalAdvance(text);
    p.drawText(QRectF(x, midY - m.height() / 2, w + 1, m.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    return w;
}

}  // namespace

void StageAutomate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(40, 40, -40, -40);
    const QFont heading = tracked(Font::system(10.5, FontWeight::semibold), 0.85);
    const qreal headingHeight = QFontMetricsF(heading).height();
    // Heading and its margin; two condition rows with their margins; the divider; the target row.
    const qreal contentHeight = headingHeight + 12 + 28 + 8 + 28 + 10 + 4 + 1 + 4 + 4 + 28;
    const qreal width = std::min<qreal>(420, area.width());
    const QRectF card(area.center().x() - width / 2, area.center().y() - (contentHeight + 32) / 2, width,
                      contentHeight + 32);
    const QPainterPath shape = roundedRect(card, 12);
    paintShadow(p, shape, ShadowStyle{black(0.5), 14, QPointF(0, 12)});
    paintRoundedCard(p, card, 12, Color::bg1(), Color::lineStrong(), 1);

    const auto all = chips();
    const qreal left = card.left() + 16;
    qreal y = card.top() + 16;
    p.setFont(heading);
    p.setPen(Color::text2());
    p.drawText(QRectF(left, y, width - 32, headingHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("RULE BUILDER"));
    y += headingHeight + 12;

    qreal mid = y + 14;
    qreal x = left + paintWord(p, left, mid, QStringLiteral("When")) + 8;
    x += paintChip(p, x, mid, all[0], Color::amber()) + 8;
    paintChip(p, x, mid, all[1], Color::amber());
    y += 28 + 8;

    mid = y + 14;
    x = left + 32;
    x += paintWord(p, x, mid, QStringLiteral("and")) + 8;
    x += paintChip(p, x, mid, all[2], Color::accent()) + 8;
    paintChip(p, x, mid, all[3], Color::accent());
    y += 28 + 10;

    y += 4;
    p.fillRect(QRectF(left, y, width - 32, 1), Color::line());
    y += 1 + 4 + 4;

    mid = y + 14;
    DHIcon::paint(p, QRectF(left, mid - 7, 14, 14), QStringLiteral("arrowD"), 14, Color::accent(), FontWeight::medium);
    x = left + 14 + 8;
    x += paintWord(p, x, mid, QStringLiteral("Switch to")) + 8;
    paintChip(p, x, mid, all[4], Color::accentLight());
}

// ---- StagePermissions -------------------------------------------------------------------------------------------

namespace {

// The translucent card behind the permission rows. It asks for its full width whatever its rows hold, so a row
// that loses its buttons leaves the card as wide as before, and its height follows the width it is given.
class PermissionsCard : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr int kWidth = 460;

    QSize sizeHint() const override {
        const int height = layout() ? layout()->totalHeightForWidth(kWidth) : QWidget::sizeHint().height();
        return {kWidth, height};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedCard(p, QRectF(rect()), 14, Color::withOpacity(Color::bg0(), 0.75), Color::line(), 1);
    }
};

}  // namespace

StagePermissions::StagePermissions(PermissionChecker& checker, const QString& displayName, QWidget* parent)
    : QWidget(parent) {
    card_ = new PermissionsCard(this);
    card_->setMaximumWidth(PermissionsCard::kWidth);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // 460 wide when the stage has room
    policy.setHeightForWidth(true);
    card_->setSizePolicy(policy);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    rows_ = new PermissionRowsView(checker, displayName, card_);
    column->addWidget(rows_);
    note_ = makePlainLabel(QStringLiteral("You can revisit these anytime: menu bar \u2192 Permissions."),
                           Font::system(10.5), Color::text3(), card_);
    note_->setWordWrap(true);
    column->addWidget(note_);

    // Centred across by stretches on both sides rather than by alignment: the layout then works out the card's
    // height for the width the card really gets, not for the stage's whole width.
    auto* across = new QHBoxLayout;
    across->setContentsMargins(0, 0, 0, 0);
    across->addStretch(1);
    across->addWidget(card_);
    across->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    outer->addLayout(across);
    outer->addStretch(1);
}

void StagePermissions::paintEvent(QPaintEvent*) {}

// ---- StageActivate ----------------------------------------------------------------------------------------------

StageActivate::StageActivate(QWidget* parent) : QWidget(parent) {
    auto* pill = new HintPill(16, 10, 10, 0.75, this);
    pill->row()->addWidget(makePlainLabel(QStringLiteral("Press"), Font::system(12), Color::text1(), pill), 0,
                           Qt::AlignVCenter);
    for (const auto* key : {"\u2318", "\u2303", "1"})
        pill->row()->addWidget(new DHKbd(QString::fromUtf8(key), 11.5, pill), 0, Qt::AlignVCenter);
    pill->row()->addWidget(makePlainLabel(QStringLiteral("from anywhere"), Font::system(12), Color::text1(), pill), 0,
                           Qt::AlignVCenter);
    // The caps are the Mac's; the note under the pill and its tooltip name the keys of a PC keyboard.
    pill->setToolTip(hotKeyCapsToolTip({QStringLiteral("\u2318"), QStringLiteral("\u2303"), QStringLiteral("1")}));
    keysNote_ = makePlainLabel(hotKeyCapsNote(), Font::system(11), Color::text2(), this);
    hint_ = pill;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(6);
    column->addStretch(1);
    column->addWidget(pill, 0, Qt::AlignHCenter);
    column->addWidget(keysNote_, 0, Qt::AlignHCenter);
}

void StageActivate::setHotKeysAvailable(bool available) {
    hint_->setVisible(available);
    keysNote_->setVisible(available);
}

void StageActivate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF screen = QRectF(rect()).adjusted(60, 60, -60, -60);
    if (screen.isEmpty()) return;
    paintScreen(p, screen, 1, 14, white(0.12), DockSpec{8, 1, 14, 0.95}, ShadowStyle{black(0.6), 24, QPointF(0, 18)});
}

}  // namespace nookery
