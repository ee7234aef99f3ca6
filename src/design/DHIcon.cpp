#include "design/DHIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>
#include <memory>
#include <unordered_map>

namespace nookery {

namespace {

// System symbol names → icons of the free icon set (bootstrap-icons). Every symbol name the views use has a row.
const std::unordered_map<QString, QString>& symbolTable() {
    static const std::unordered_map<QString, QString> table = {
        // The context icons of SFSymbol.
        {"briefcase.fill", "briefcase-fill"},
        {"building.2.fill", "buildings-fill"},
        {"laptopcomputer", "laptop"},
        {"chart.line.uptrend.xyaxis", "graph-up-arrow"},
        {"pencil.and.outline", "pencil-square"},
        {"chevron.left.forwardslash.chevron.right", "code-slash"},
        {"house.fill", "house-fill"},
        {"bed.double.fill", "lamp-fill"},
        {"cup.and.saucer.fill", "cup-hot-fill"},
        {"fork.knife", "egg-fried"},
        {"heart.fill", "heart-fill"},
        {"leaf.fill", "tree-fill"},
        {"paintpalette.fill", "palette-fill"},
        {"music.note", "music-note"},
        {"camera.fill", "camera-fill"},
        {"book.fill", "book-fill"},
        {"gamecontroller.fill", "controller"},
        {"bubble.left.and.bubble.right.fill", "chat-dots-fill"},
        {"person.2.fill", "people-fill"},
        {"figure.run", "bicycle"},
        {"moon.zzz.fill", "moon-stars-fill"},
        {"sparkles", "stars"},
        {"airplane", "airplane-fill"},
        {"globe.americas.fill", "globe-americas"},
        {"flame.fill", "fire"},
        // The targets of the alias table.
        {"moon.fill", "moon-fill"},
        {"gearshape.fill", "gear-fill"},
        {"bolt.fill", "lightning-fill"},
        {"checkmark", "check-lg"},
        {"checkmark.circle.fill", "check-circle-fill"},
        {"plus", "plus-lg"},
        {"minus", "dash-lg"},
        {"chevron.down", "chevron-down"},
        {"chevron.right", "chevron-right"},
        {"chevron.up.chevron.down", "chevron-expand"},
        {"xmark", "x-lg"},
        {"magnifyingglass", "search"},
        {"wifi", "wifi"},
        {"clock.fill", "clock-fill"},
        {"calendar", "calendar"},
        {"trash", "trash"},
        {"lock.fill", "lock-fill"},
        {"shield.fill", "shield-fill"},
        {"infinity", "infinity"},
        {"keyboard", "keyboard"},
        {"dock.rectangle", "window-dock"},
        {"display", "display"},
        {"icloud.fill", "cloud-fill"},
        {"folder.fill", "folder-fill"},
        {"doc.fill", "file-earmark-fill"},
        {"photo.fill", "image-fill"},
        {"video.fill", "camera-video-fill"},
        {"doc.text.fill", "file-earmark-text-fill"},
        {"arrow.left.arrow.right", "arrow-left-right"},
        {"arrow.up.arrow.down", "arrow-down-up"},
        {"arrow.down", "arrow-down"},
        {"eye", "eye"},
        {"eye.slash", "eye-slash"},
        {"slider.horizontal.3", "sliders"},
        {"command", "command"},
        {"square.grid.2x2.fill", "grid-fill"},
        {"list.bullet", "list-ul"},
        {"pin.fill", "pin-fill"},
        {"menubar.rectangle", "menu-app"},
        {"arrow.down.to.line", "arrow-bar-down"},
        {"exclamationmark.triangle.fill", "exclamation-triangle-fill"},
        {"ellipsis.circle", "three-dots"},
        // Other symbols the views name directly.
        {"person", "person"},
        {"clock", "clock"},
        {"hand.tap", "hand-index"},
        {"arrow.right", "arrow-right"},
        {"arrow.uturn.backward", "arrow-return-left"},
        {"square.stack", "stack"},
        {"play.rectangle", "play-btn"},
        {"xmark.app", "x-square"},
    };
    return table;
}

QString iconDirectory() {
#ifdef NOOKERY_ICON_DIR
    return QStringLiteral(NOOKERY_ICON_DIR);
#else
    return QStringLiteral("/usr/share/bootstrap-icons/svg");
#endif
}

// Heavier weights thicken the outline by this fraction of the icon size; the icon set has one weight only.
qreal emboldening(FontWeight weight) {
    switch (weight) {
        case FontWeight::medium: return 0.012;
        case FontWeight::semibold: return 0.024;
        case FontWeight::bold: return 0.036;
        case FontWeight::heavy: return 0.048;
        case FontWeight::black: return 0.06;
        default: return 0;
    }
}

// SVG renderers by file, made on first use. Icons are drawn on the main thread only.
QSvgRenderer* rendererFor(const QString& file) {
    static std::unordered_map<QString, std::unique_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(file);
    if (it == renderers.end()) {
        auto renderer = std::make_unique<QSvgRenderer>(QDir(iconDirectory()).filePath(file + QStringLiteral(".svg")));
        if (!renderer->isValid()) renderer.reset();
        it = renderers.emplace(file, std::move(renderer)).first;
    }
    return it->second.get();
}

}  // namespace

DHIcon::DHIcon(QString name, qreal size, QColor color, FontWeight weight, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), color_(std::move(color)), weight_(weight) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DHIcon::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void DHIcon::setIconSize(qreal size) {
    if (size == size_) return;
    size_ = size;
    updateGeometry();
    update();
}

void DHIcon::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void DHIcon::setWeight(FontWeight weight) {
    if (weight == weight_) return;
    weight_ = weight;
    update();
}

QSize DHIcon::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

const std::vector<std::pair<QString, QString>>& DHIcon::aliasRows() {
    static const std::vector<std::pair<QString, QString>> rows = {
        {"briefcase", "briefcase.fill"},
        {"home", "house.fill"},
        {"moon", "moon.fill"},
        {"sparkle", "sparkles"},
        {"palette", "paintpalette.fill"},
        {"code", "chevron.left.forwardslash.chevron.right"},
        {"coffee", "cup.and.saucer.fill"},
        {"gaming", "gamecontroller.fill"},
        {"settings", "gearshape.fill"},
        {"bolt", "bolt.fill"},
        {"check", "checkmark"},
        {"checkCircle", "checkmark.circle.fill"},
        {"plus", "plus"},
        {"minus", "minus"},
        {"chevD", "chevron.down"},
        {"chevR", "chevron.right"},
        {"chevUD", "chevron.up.chevron.down"},
        {"x", "xmark"},
        {"search", "magnifyingglass"},
        {"wifi", "wifi"},
        {"clock", "clock.fill"},
        {"calendar", "calendar"},
        {"trash", "trash"},
        {"lock", "lock.fill"},
        {"shield", "shield.fill"},
        {"infinity", "infinity"},
        {"keyboard", "keyboard"},
        {"dock", "dock.rectangle"},
        {"monitor", "display"},
        {"cloud", "icloud.fill"},
        {"folder", "folder.fill"},
        {"file", "doc.fill"},
        {"image", "photo.fill"},
        {"video", "video.fill"},
        {"doc", "doc.text.fill"},
        {"arrowLR", "arrow.left.arrow.right"},
        {"arrowUD", "arrow.up.arrow.down"},
        {"arrowD", "arrow.down"},
        {"eye", "eye"},
        {"eyeOff", "eye.slash"},
        {"sliders", "slider.horizontal.3"},
        {"command", "command"},
        {"swap", "arrow.left.arrow.right"},
        {"grid", "square.grid.2x2.fill"},
        {"list", "list.bullet"},
        {"pin", "pin.fill"},
        {"menubar", "menubar.rectangle"},
        {"download", "arrow.down.to.line"},
        {"alert", "exclamationmark.triangle.fill"},
        {"more", "ellipsis.circle"},
    };
    return rows;
}

const QHash<QString, QString>& DHIcon::aliases() {
    // A function-local static is built once, thread-safely.
    static const QHash<QString, QString> dictionary = [] {
        QHash<QString, QString> d;
        d.reserve(50);
        for (const auto& [shortName, symbol] : aliasRows()) d.insert(shortName, symbol);
        return d;
    }();
    return dictionary;
}

QString DHIcon::symbolName(const QString& name) {
    const auto& d = aliases();
    if (d.isEmpty()) return name;
    return d.value(name, name);
}

QString DHIcon::symbolFile(const QString& symbolName) {
    const auto& table = symbolTable();
    auto it = table.find(symbolName);
    return it == table.end() ? QString() : it->second;
}

bool DHIcon::canDraw(const QString& name) {
    const QString file = symbolFile(symbolName(name));
    return !file.isEmpty() && rendererFor(file) != nullptr;
}

QPixmap DHIcon::pixmap(const QString& name, qreal size, const QColor& color, FontWeight weight, qreal dpr) {
    const QString file = symbolFile(symbolName(name));
    if (file.isEmpty() || size <= 0 || !std::isfinite(size)) return {};
    const int side = int(std::ceil(size * dpr));
    const QString key = QStringLiteral("dhicon:%1:%2:%3:%4").arg(file).arg(side).arg(color.rgba(), 8, 16).arg(int(weight));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    QSvgRenderer* renderer = rendererFor(file);
    if (!renderer) return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, side, side);
        const qreal spread = emboldening(weight) * side;
        if (spread > 0) {
            // Drawing the outline slightly shifted in each direction thickens it evenly.
            const QPointF shifts[] = {{spread, 0}, {-spread, 0}, {0, spread}, {0, -spread}};
            for (const QPointF& s : shifts) renderer->render(&p, box.translated(s));
        }
        renderer->render(&p, box);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(box, color);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, result);
    return result;
}

void DHIcon::paint(QPainter& painter, const QRectF& rect, const QString& name, qreal size, const QColor& color,
                   FontWeight weight) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, size, color, weight, dpr);
    if (pm.isNull()) return;
    const QSizeF logical(pm.width() / dpr, pm.height() / dpr);
    // Placed on whole device pixels, so the icon stays sharp.
    const QPointF topLeft(std::round((rect.center().x() - logical.width() / 2) * dpr) / dpr,
                          std::round((rect.center().y() - logical.height() / 2) * dpr) / dpr);
    painter.drawPixmap(QRectF(topLeft, logical), pm, QRectF(pm.rect()));
}

void DHIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), name_, size_, color_, weight_);
}

}  // namespace nookery
