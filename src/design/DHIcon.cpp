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

namespace {

// The icon in white on a transparent square of `side` pixels, thickened by `spread` pixels.
QImage renderIcon(QSvgRenderer& renderer, int side, qreal spread) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side, side);
    if (spread > 0) {
        // Drawing the outline slightly shifted in each direction thickens it evenly.
        const QPointF shifts[] = {{spread, 0}, {-spread, 0}, {0, spread}, {0, -spread}};
        for (const QPointF& s : shifts) renderer.render(&p, box.translated(s));
    }
    renderer.render(&p, box);
    return image;
}

// The cut-outs of an icon picture: groups of clear pixels (under half covered) that no path of clear pixels
// joins to the border, each given by its pixel indices.
std::vector<std::vector<int>> cutOuts(const QImage& image) {
    const int w = image.width(), h = image.height();
    std::vector<bool> clear(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) clear[size_t(y * w + x)] = qAlpha(line[x]) < 128;
    }
    std::vector<bool> seen(clear.size(), false);
    // Marks the clear region around `start` as seen and returns its pixels.
    const auto region = [&](int start) {
        std::vector<int> pixels{start};
        seen[size_t(start)] = true;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int at = pixels[i], x = at % w, y = at / w;
            const int next[] = {x > 0 ? at - 1 : -1, x + 1 < w ? at + 1 : -1, y > 0 ? at - w : -1,
                                y + 1 < h ? at + w : -1};
            for (int n : next)
                if (n >= 0 && clear[size_t(n)] && !seen[size_t(n)]) {
                    seen[size_t(n)] = true;
                    pixels.push_back(n);
                }
        }
        return pixels;
    };
    for (int i = 0; i < w * h; ++i) {
        const int x = i % w, y = i / w;
        const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        if (border && clear[size_t(i)] && !seen[size_t(i)]) region(i);
    }
    std::vector<std::vector<int>> holes;
    for (int i = 0; i < w * h; ++i)
        if (clear[size_t(i)] && !seen[size_t(i)]) holes.push_back(region(i));
    return holes;
}

int clearness(const QImage& image, const std::vector<int>& pixels) {
    const auto* data = reinterpret_cast<const QRgb*>(image.constBits());
    int sum = 0;
    for (int i : pixels) sum += 255 - qAlpha(data[i]);
    return sum;
}

// A heavier picture is faithful when it keeps every cut-out of the regular one, each still mostly clear, and
// closes no gap into a new one. Small filled icons have narrow cut-outs (the mark in a triangle, the hands of a
// clock) that thickening fills in.
bool keepsCutOuts(const QImage& regular, const QImage& heavy) {
    const auto holes = cutOuts(regular);
    if (cutOuts(heavy).size() != holes.size()) return false;
    for (const auto& hole : holes)
        if (3 * clearness(heavy, hole) < 2 * clearness(regular, hole)) return false;
    return true;
}

}  // namespace

QPixmap DHIcon::pixmap(const QString& name, qreal size, const QColor& color, FontWeight weight, qreal dpr) {
    const QString file = symbolFile(symbolName(name));
    if (file.isEmpty() || size <= 0 || !std::isfinite(size) || !(dpr > 0) || !std::isfinite(dpr)) return {};
    const int side = int(std::ceil(size * dpr));
    // The scale is part of the key: 13 points at scale 2 and 26 at scale 1 are the same pixels but two pictures.
    const QString key = QStringLiteral("dhicon:%1:%2:%3:%4:%5")
                            .arg(file)
                            .arg(side)
                            .arg(dpr)
                            .arg(color.rgba(), 8, 16)
                            .arg(int(weight));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    QSvgRenderer* renderer = rendererFor(file);
    if (!renderer) return {};
    QImage image = renderIcon(*renderer, side, 0);
    if (const qreal spread = emboldening(weight) * side; spread > 0) {
        // A weight that cannot be drawn without losing the icon's inner shapes is drawn regular.
        QImage heavy = renderIcon(*renderer, side, spread);
        if (keepsCutOuts(image, heavy)) image = std::move(heavy);
    }
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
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
