#pragma once

#include "model/URL.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace nookery {

class ThumbnailCache;

// Shows the thumbnail of a wallpaper file, filling its frame (aspect ratio kept, overflow cut off), and a
// fallback view (usually the placeholder wallpaper) while there is none. A new URL clears the picture first; a
// thumbnail that arrives for a URL the view no longer shows is dropped.
class CachedWallpaperImage : public QWidget {
public:
    // Takes ownership of `fallback`. `cache` defaults to the shared cache.
    CachedWallpaperImage(std::optional<URL> url, qreal maxPixel, QWidget* fallback, QWidget* parent = nullptr,
                         ThumbnailCache* cache = nullptr);

    const std::optional<URL>& url() const { return url_; }
    qreal maxPixel() const { return maxPixel_; }
    const std::optional<QImage>& image() const { return image_; }
    QWidget* fallback() const { return fallback_; }

    // Clears the picture and loads the new URL's thumbnail; the same URL again changes nothing.
    void setURL(std::optional<URL> url);
    // Starts or completes loading for the current URL: at once from the cache, else when the decode is done.
    void load();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setImage(std::optional<QImage> image);

    std::optional<URL> url_;
    qreal maxPixel_;
    QWidget* fallback_;
    ThumbnailCache* cache_;
    std::optional<QImage> image_;
};

}  // namespace nookery
