/*
 * Shows a context's wallpapers as a two-column grid of tiles, one for each connected screen and
 * each screen key that has a stored picture, with buttons to capture or choose one. `showContext`
 * and the manager's published values lead to `refresh`, which matches the tiles to the current
 * keys. Edits go the other way, from a tile's callbacks through the section to the manager. The
 * choosers and the alert can run nested event loops, so the section notes the context id
 * beforehand and checks that it still exists itself before it stores anything.
 */
#include "editor/WallpaperSection.h"

#include "design/RunLoopAnimation.h"
#include "foundation/Executor.h"

#include "design/CachedWallpaperImage.h"
#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "design/ThumbnailCache.h"
#include "editor/EditorText.h"
#include "editor/IconPicker.h"
#include "editor/RoundedOverlay.h"
#include "engine/ContextManager.h"
#include "platform/DesktopPictures.h"
#include "platform/Host.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace nookery {

namespace {

// Width over height of the preview area.
constexpr qreal kAspect = 1.6;

// A corner button of a tile: a white icon on a dark 22 × 22 square.
class HoverButton : public QAbstractButton {
public:
    HoverButton(QString icon, QString label, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), icon_(std::move(icon)) {
        setFixedSize(22, 22);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(label);
        pointingHandCursor(this);
        // The action lives in the connection, so it is released together with the button; an empty
        // one makes the click do nothing.
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { if (action) action(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(QRectF(rect()), 5), QColor::fromRgbF(0, 0, 0, 0.55f));
        DHIcon::paint(painter, QRectF(rect()), icon_, 12, Qt::white, FontWeight::medium);
    }

private:
    QString icon_;
};

}  // namespace

// ---- Preview area ----------------------------------------------------------------------------------------------

WallpaperPreviewArea::WallpaperPreviewArea(std::function<void()> onClick, std::function<void()> onChoose,
                                           std::function<void()> onRemove, Executor& executor, QWidget* parent)
    : QWidget(parent), onClick_(std::move(onClick)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask `heightForWidth`, so the area keeps its proportions as the column's width
    // changes.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(10);
    controls_ = new QWidget(this);
    controls_->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    choose_ = new HoverButton(QStringLiteral("settings"), QStringLiteral("Choose wallpaper file"), std::move(onChoose), controls_);
    remove_ = new HoverButton(QStringLiteral("trash"), QStringLiteral("Remove wallpaper"), std::move(onRemove), controls_);
    row->addWidget(choose_);
    row->addWidget(remove_);
    controls_->hide();
    controlsFade_ = std::make_unique<OpacityFade>(executor.main(), executor.clock(), std::vector<QWidget*>{controls_});
    // Owned by this widget through the parent. It raises itself when a child is added, so the
    // picture created later by `setURL` cannot cover the rounded corners, and it lets clicks
    // through to the area.
    new RoundedOverlay(10, Color::bg1(), Color::line(), 1, this);
    pointingHandCursor(this);
}

WallpaperPreviewArea::~WallpaperPreviewArea() = default;

double WallpaperPreviewArea::hoverControlsOpacity() const {
    // While the controls are hidden the fade's own value says nothing about the screen, so 0 is
    // reported; the next fade-in then starts from there.
    return controls_->isVisible() ? controlsFade_->opacity() : 0.0;
}

// For example, a width of 240 gives 240 / 1.6 = 150.
int WallpaperPreviewArea::heightForWidth(int width) const { return int(std::lround(width / kAspect)); }

QSize WallpaperPreviewArea::sizeHint() const { return {240, heightForWidth(240)}; }

void WallpaperPreviewArea::setURL(const std::optional<URL>& url) {
    // Leaves early only if the URL is the same and an image widget exists exactly when there is a
    // URL.
    if (url == url_ && (image_ != nullptr) == url.has_value()) return;
    url_ = url;
    if (url_) {
        if (!image_) {
            image_ = new CachedWallpaperImage(url_, 640, nullptr, this);
            // The picture must not take the pointer, or clicks on it would not reach this area.
            image_->setAttribute(Qt::WA_TransparentForMouseEvents);
            image_->setGeometry(rect());
            // Goes to the bottom of the stack, beneath the hover controls and the rounded overlay.
            image_->lower();
            image_->show();
        } else {
            image_->setURL(url_);
        }
    } else if (image_) {
        delete image_;
        image_ = nullptr;
    }
    if (!url_) {
        // Without a wallpaper there is nothing to change or remove, so the controls go at once,
        // with no fade.
        controlsFade_->stop();
        controls_->hide();
    } else if (hovering_ && !controls_->isVisible()) {
        // A wallpaper that arrives while the pointer is already inside brings no new enter event,
        // so the controls are shown from here.
        setHovering(true);
    }
    update();
}

void WallpaperPreviewArea::setHovering(bool hovering) {
    hovering_ = hovering;
    // Hovering is remembered even without a wallpaper, but the controls appear only when there is
    // one.
    const bool show = hovering_ && url_;
    // Read before `show`, so that controls which are still hidden count as 0. A fade cut short is
    // continued from its present opacity instead of jumping.
    const double from = hoverControlsOpacity();
    if (show) {
        // Fully shown and at rest: a repeated call does not start the fade again. One that is at 1
        // but has just begun to fade out is still turned round.
        if (from >= 1 && !controlsFade_->isRunning()) return;
        controls_->show();
        controls_->raise();
        controlsFade_->run(from, 1, kHoverFadeSeconds, RunLoopAnimation::Curve::easeInOut);
    } else if (controls_->isVisible()) {
        // Fades out from where it is, then leaves the pointer's way.
        QPointer<QWidget> controls(controls_);
        // The controls stay visible until the fade ends, then are hidden so that they no longer
        // take clicks in their corner. The guarded pointer covers the case that they are destroyed
        // before that.
        controlsFade_->run(from, 0, kHoverFadeSeconds, RunLoopAnimation::Curve::easeInOut, [controls] {
            if (controls) controls->hide();
        });
    }
}

void WallpaperPreviewArea::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void WallpaperPreviewArea::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void WallpaperPreviewArea::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the area cancels the click, as with a button. The two corner buttons
    // handle their own clicks, so these do not open the preview as well.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) onClick_();
}

void WallpaperPreviewArea::resizeEvent(QResizeEvent*) {
    if (image_) image_->setGeometry(rect());
    const QSize size = controls_->sizeHint();
    // Keeps the controls 6 from the right and bottom edges. Two 22-wide buttons with a gap of 8
    // make 52 × 22, so in an area of 240 × 150 they start at (182, 122).
    controls_->setGeometry(width() - 6 - size.width(), height() - 6 - size.height(), size.width(), size.height());
}

void WallpaperPreviewArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Color::bg2());
    // The picture widget covers the ground, so the invitation is drawn only while there is no
    // wallpaper.
    if (url_) return;
    const QFont font = Font::system(10.5, FontWeight::medium);
    const QFontMetricsF metrics(font);
    // Icon 18, gap 4 and one line of text are centred as a block. With a text height of 14 that
    // makes 36, so in a height of 150 the icon starts at 57 and the text at 79.
    const qreal contentHeight = 18 + 4 + metrics.height();
    const qreal top = (height() - contentHeight) / 2;
    DHIcon::paint(painter, QRectF(0, top, width(), 18), QStringLiteral("plus"), 18, Color::text2(), FontWeight::medium);
    painter.setFont(font);
    painter.setPen(Color::text2());
    painter.drawText(QRectF(0, top + 22, width(), metrics.height()), Qt::AlignCenter, QStringLiteral("Add wallpaper"));
}

// ---- Tile ----------------------------------------------------------------------------------------------------

WallpaperTile::WallpaperTile(std::string screenKey, std::function<void(const std::string&)> onChoose,
                             std::function<void(const std::string&)> onRemove, Executor& executor, QWidget* parent)
    : QWidget(parent), key_(std::move(screenKey)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const std::string key = key_;
    // A click on the area opens the preview if there is a wallpaper and the chooser if there is
    // none; the corner button leads to the chooser in either case. `url_` is read at the click, so
    // the choice follows the last `showWallpaper`.
    area_ = new WallpaperPreviewArea(
        [this, onChoose, key] {
            if (url_)
                openPreview();
            else if (onChoose)
                onChoose(key);
        },
        [onChoose, key] { if (onChoose) onChoose(key); }, [onRemove, key] { if (onRemove) onRemove(key); }, executor,
        this);
    column->addWidget(area_);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(6);
    caption->addWidget(new DHIcon(QStringLiteral("monitor"), 11, Color::text2(), FontWeight::medium, this));
    name_ = makePlainLabel(QString(), Font::system(11.5, FontWeight::medium), Color::text1(), this);
    // The name's own width is ignored and the label takes what the row has left, so a long screen
    // name does not widen the tile.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    caption->addWidget(name_, 1);
    resolution_ = makePlainLabel(QString(), Font::mono(10), Color::text3(), this);
    caption->addWidget(resolution_);
    column->addLayout(caption);
}

// A frame of 1920 by 1080 reads 1920×1080.
QString WallpaperTile::resolutionText(const Display& screen) {
    return wholeNumberText(screen.frame.width) + QStringLiteral("\u00D7") + wholeNumberText(screen.frame.height);
}

void WallpaperTile::showWallpaper(const std::optional<URL>& url, const std::optional<Display>& screen) {
    url_ = url;
    area_->setURL(url);
    // A stored wallpaper whose screen is not connected still gets a tile, so that it can be seen
    // and removed.
    name_->setText(screen ? oneLine(qstr(screen->localizedName)) : QStringLiteral("Disconnected screen"));
    resolution_->setVisible(screen.has_value());
    if (screen) resolution_->setText(resolutionText(*screen));
    // An open preview would otherwise go on showing a wallpaper the tile no longer has.
    if (!url_ && preview_) preview_->close();
}

std::optional<QImage> WallpaperTile::loadPreview(const URL& url, qreal maxPixel) {
    return ThumbnailCache::makeThumbnail(url, maxPixel);
}

void WallpaperTile::openPreview() {
    // One preview at a time: a second click while it is open changes nothing.
    if (preview_ || !url_) return;
    const qreal dpr = devicePixelRatioF();
    // Read afresh each time: the file may have changed since the thumbnail was made.
    std::optional<QImage> image = loadPreview(*url_, 540 * dpr);
    // If no image can be made from the file, no popover opens.
    if (!image) return;
    QImage shown = *image;
    // The limit is counted in device pixels: at a ratio of 2 the box is 1080 × 760. A portrait
    // image of 675 × 1080 is too high and shrinks to 475 × 760; one that fits the box is not
    // enlarged.
    const QSize box(int(540 * dpr), int(380 * dpr));
    if (shown.width() > box.width() || shown.height() > box.height())
        shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Without the ratio the picture would be laid out one unit per device pixel, twice too large
    // on a display with a ratio of 2.
    shown.setDevicePixelRatio(dpr);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Color::bg0());
    content->setPalette(palette);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* picture = new QLabel(content);
    picture->setPixmap(QPixmap::fromImage(shown));
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addWidget(makePlainLabel(qstr(url_->lastPathComponent()), Font::mono(11), Color::text2(), content), 0,
                      Qt::AlignHCenter);
    preview_ = new PopoverFrame(content, [] {}, this);
    preview_->showBelow(area_);
}

// ---- Section -------------------------------------------------------------------------------------------------

WallpaperSection::WallpaperSection(std::shared_ptr<ContextManager> manager, const EditorServices& services,
                                   QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)), services_(services) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    grid_ = new QGridLayout;
    grid_->setContentsMargins(0, 2, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(12);
    // Equal stretches give both columns the same share of spare width, also when a lone tile
    // leaves the second one empty.
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    column->addLayout(grid_);

    // The button row fades as one (the buttons keep their own shadows).
    auto* buttonRow = new QWidget(this);
    buttonRow->setAttribute(Qt::WA_TranslucentBackground);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->setSpacing(8);
    capture_ = new DHButton(QString(), DHButton::Variant::ghost, DHButton::Size::sm, buttonRow);
    capture_->setAction([this] { captureWallpaper(); });
    chooseFile_ = new DHButton(QStringLiteral("Choose File\u2026"), DHButton::Variant::subtle, DHButton::Size::sm, buttonRow);
    chooseFile_->setIconName(QStringLiteral("folder"));
    chooseFile_->setAction([this] { chooseWallpaperFile(); });
    buttons->addWidget(capture_);
    buttons->addWidget(chooseFile_);
    buttons->addStretch(1);
    column->addWidget(buttonRow);
    // Where this desktop has no pictures to read or set, the capture finds nothing and a switch sets none: said here.
    const QString note = nookery::unavailableNote(QStringLiteral("Wallpapers can't be captured or set here"),
                                         manager_->host().desktopPictures->unavailability());
    if (!note.isEmpty()) {
        unavailableNote_ = makePlainLabel(note, Font::system(11), Color::amber(), this);
        unavailableNote_->setWordWrap(true);
        column->addWidget(unavailableNote_);
    }
    Executor& executor = *manager_->host().executor;
    buttonsFade_ = std::make_unique<OpacityFade>(executor.main(), executor.clock(), std::vector<QWidget*>{buttonRow});

    RunLoop& main = manager_->host().executor->main();
    // A change of screens or of the capture state ends in the same `refresh`. It runs on the main
    // loop because it creates and deletes widgets.
    subscriptions_.push_back(manager_->connectedScreens.subscribeOn(main, [this](const auto&) { refresh(); }));
    subscriptions_.push_back(manager_->wallpaperCaptureSuccess.subscribeOn(main, [this](bool) { refresh(); }));
    subscriptions_.push_back(manager_->wallpaperCaptureFoundNothing.subscribeOn(main, [this](bool) { refresh(); }));
}

WallpaperSection::~WallpaperSection() = default;

double WallpaperSection::buttonRowOpacity() const { return buttonsFade_->opacity(); }

// The button has no parent yet, so the caller must place it. It may outlive the section, in which
// case the guarded pointer makes its click do nothing.
DHButton* WallpaperSection::makeResetButton() {
    auto* reset = new DHButton(QStringLiteral("Reset"), DHButton::Variant::ghost, DHButton::Size::sm);
    reset->setIconName(QStringLiteral("swap"));
    QPointer<WallpaperSection> self(this);
    reset->setAction([self] { if (self) self->confirmResetWallpapers(); });
    return reset;
}

// Drops repeats but keeps the order of first appearance, which the set alone would lose: B, A, B
// becomes B, A.
std::vector<std::string> WallpaperSection::uniqueScreenIDs(const std::vector<std::string>& keys) {
    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (const auto& key : keys)
        if (seen.insert(key).second) unique.push_back(key);
    return unique;
}

std::vector<std::string> WallpaperSection::tileKeys(const std::vector<std::string>& connected,
                                                    const ContextProfile& context) {
    // Connected screens come first in their own order, then the stored keys not yet listed.
    // Screens B, A and wallpapers for A, C give tiles B, A, C.
    std::vector<std::string> keys = connected;
    for (const auto& [key, url] : context.wallpaperPaths) keys.push_back(key);
    return uniqueScreenIDs(keys);
}

std::vector<std::string> WallpaperSection::currentTileKeys(const UUID& id) const {
    const auto stored = manager_->context(id);
    // Works on the stored context, not on `context_`; a context deleted meanwhile gives no keys,
    // so the check in `chooseFile` fails.
    if (!stored) return {};
    return tileKeys(manager_->connectedScreens.get(), *stored);
}

std::vector<WallpaperTile*> WallpaperSection::tiles() const {
    std::vector<WallpaperTile*> ordered;
    // `at` throws on a missing key; this holds because `refresh` makes a tile for each entry of
    // `order_`.
    for (const auto& key : order_) ordered.push_back(tiles_.at(key));
    return ordered;
}

std::optional<Display> WallpaperSection::screenFor(const std::string& key) const {
    if (!manager_->host().displays) return std::nullopt;
    for (const Display& display : manager_->host().displays->screens())
        if (screenID(display) == key) return display;
    return std::nullopt;
}

void WallpaperSection::showContext(const ContextProfile& context) {
    // The tiles draw the context's wallpapers only (the screens and the capture state are followed apart): a new
    // name, icon or rule of the same context leaves them as they are.
    const bool sameWallpapers =
        shownCaptured_ && context.id == context_.id && context.wallpaperPaths == context_.wallpaperPaths;
    // Kept even when nothing is redrawn, so that later actions and refreshes use the newest
    // values. `shownCaptured_` is empty before the first `refresh`, so the first context is drawn
    // in any case.
    context_ = context;
    if (!sameWallpapers) refresh();
}

void WallpaperSection::refresh() {
    const bool captured = manager_->wallpaperCaptureSuccess.get();
    // A change of the capture state comes in with a short fade; the first look is shown as it is.
    if (shownCaptured_ && *shownCaptured_ != captured)
        buttonsFade_->run(0, 1, kCaptureFadeSeconds, RunLoopAnimation::Curve::easeInOut);
    shownCaptured_ = captured;
    const auto face = captureButtonFace(captured, manager_->wallpaperCaptureFoundNothing.get(),
                                        QStringLiteral("Capture Current Wallpaper"), QStringLiteral("image"));
    capture_->setTitle(face.title);
    capture_->setIconName(face.icon);

    order_ = tileKeys(manager_->connectedScreens.get(), context_);
    // Tiles keep their identity (hover, open preview) for as long as their key stays listed.
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (std::find(order_.begin(), order_.end(), it->first) == order_.end()) {
            grid_->removeWidget(it->second);
            // Deletion waits for the event loop, since the tile's own click may have led here;
            // hiding it keeps it off the screen until then.
            it->second->hide();
            it->second->deleteLater();
            it = tiles_.erase(it);
        } else {
            // Tiles that stay also leave the grid, because their place may change and they are
            // added again below.
            grid_->removeWidget(it->second);
            ++it;
        }
    }
    int index = 0;
    for (const auto& key : order_) {
        // A new key yields a null entry, and the reference lets the new tile be stored straight
        // into the map.
        WallpaperTile*& tile = tiles_[key];
        if (!tile)
            tile = new WallpaperTile(key, [this](const std::string& k) { chooseFile(k); },
                                     [this](const std::string& k) { removeWallpaper(k); },
                                     *manager_->host().executor, this);
        const auto found = context_.wallpaperPaths.find(key);
        tile->showWallpaper(found == context_.wallpaperPaths.end() ? std::nullopt : std::optional<URL>(found->second),
                     screenFor(key));
        // Fills row by row, two to a row: index 0 goes to (0, 0), 1 to (0, 1) and 2 to (1, 0).
        grid_->addWidget(tile, index / 2, index % 2, Qt::AlignTop);
        tile->show();
        ++index;
    }
}

void WallpaperSection::captureWallpaper() { manager_->captureWallpaper(context_.id, false); }

void WallpaperSection::removeWallpaper(const std::string& screenKey) {
    // No value clears the screen's picture. `context_` is not touched, so the tile follows when
    // `showContext` brings the changed paths.
    manager_->setWallpaper(context_.id, screenKey, std::nullopt);
}

// The key is taken by value because the tile whose callback passed it may be deleted while the
// chooser is open. The id is copied for a similar reason: `context_` may show another context by
// then.
void WallpaperSection::chooseFile(std::string screenKey) {
    const UUID id = context_.id;
    QPointer<WallpaperSection> self(this);
    const auto chosen = services_.chooseImage ? services_.chooseImage(window()) : std::nullopt;
    // The chooser ran a nested event loop: act only if this view, the context and the tile's display are
    // still there.
    if (!self || !chosen) return;
    const auto keys = currentTileKeys(id);
    // The key may have gone with an unplugged screen; a wallpaper stored now would bring back a
    // tile that is no longer listed.
    if (std::find(keys.begin(), keys.end(), screenKey) == keys.end()) return;
    manager_->setWallpaper(id, screenKey, URL::fileURL(chosen->string()));
}

void WallpaperSection::chooseWallpaperFile() {
    const UUID id = context_.id;
    // With no screen connected the choice is stored under "Default". It is asked again after the
    // chooser, so the two answers can be compared.
    const auto firstKey = [this] {
        const auto& connected = manager_->connectedScreens.get();
        return connected.empty() ? std::string("Default") : connected.front();
    };
    const std::string key = firstKey();
    QPointer<WallpaperSection> self(this);
    const auto chosen = services_.chooseImage ? services_.chooseImage(window()) : std::nullopt;
    // The first display may have changed while the chooser was open; then the choice is not stored.
    if (!self || !chosen || firstKey() != key) return;
    manager_->setWallpaper(id, key, URL::fileURL(chosen->string()));
}

void WallpaperSection::confirmResetWallpapers() {
    const UUID id = context_.id;
    QPointer<WallpaperSection> self(this);
    AlertSpec alert;
    alert.message = QStringLiteral("Reset Wallpapers?");
    alert.informative =
        QStringLiteral("This will remove all wallpaper settings for this context. This action cannot be undone.");
    alert.buttons = {QStringLiteral("Reset"), QStringLiteral("Cancel")};
    // Without an alert runner the answer is -1, which counts as a refusal. Only 0, the place of
    // "Reset" in the button list, goes on, so the order of the buttons matters.
    const int answer = services_.runAlert ? services_.runAlert(window(), alert) : -1;
    if (!self || answer != 0) return;
    // Fetched after the alert has closed, so changes made meanwhile to the context's other fields
    // are kept and a deleted context is left alone.
    auto stored = manager_->context(id);
    if (!stored) return;
    stored->wallpaperPaths.clear();
    manager_->updateContext(stored, id);
    manager_->saveContexts();
}

}  // namespace nookery
