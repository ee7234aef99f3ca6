#include "design/CachedWallpaperImage.h"

#include "design/ThumbnailCache.h"

#include <QPainter>
#include <QPointer>
#include <QShowEvent>

#include <algorithm>

namespace nookery {

CachedWallpaperImage::CachedWallpaperImage(std::optional<URL> url, qreal maxPixel, QWidget* fallback,
                                           QWidget* parent, ThumbnailCache* cache)
    : QWidget(parent),
      url_(std::move(url)),
      maxPixel_(maxPixel),
      fallback_(fallback),
      cache_(cache ? cache : &ThumbnailCache::shared()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (fallback_) {
        fallback_->setParent(this);
        fallback_->setGeometry(rect());
    }
}

void CachedWallpaperImage::setURL(std::optional<URL> url) {
    if (url == url_) return;
    url_ = std::move(url);
    setImage(std::nullopt);
    load();
}

void CachedWallpaperImage::load() {
    if (!url_) return;
    const URL requested = *url_;
    if (auto hit = cache_->cachedImage(ThumbnailCache::cacheKey(requested, maxPixel_))) {
        setImage(std::move(hit));
        return;
    }
    QPointer<CachedWallpaperImage> self(this);
    cache_->thumbnail(requested, maxPixel_, [self, requested](const std::optional<QImage>& image) {
        // A slow decode of an earlier URL must not replace what the view shows now.
        if (!self || self->url_ != requested) return;
        self->setImage(image);
    });
}

void CachedWallpaperImage::setImage(std::optional<QImage> image) {
    image_ = std::move(image);
    if (fallback_) fallback_->setVisible(!image_);
    update();
}

void CachedWallpaperImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) load();
}

void CachedWallpaperImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fallback_) fallback_->setGeometry(rect());
}

void CachedWallpaperImage::paintEvent(QPaintEvent*) {
    if (!image_ || image_->isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    const QSizeF source = image_->size();
    const qreal scale = std::max(frame.width() / source.width(), frame.height() / source.height());
    const QSizeF drawn = source * scale;
    const QRectF target(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.setClipRect(frame);  // a plain rectangle: no anti-aliased edge
    painter.drawImage(target, *image_);
}

}  // namespace nookery
