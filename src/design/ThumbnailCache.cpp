#include "design/ThumbnailCache.h"

#include "foundation/ThreadQueues.h"
#include "platform/qt/QtExecutor.h"

#include <QCache>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nookery {

struct ThumbnailCache::Core {
    QCache<QByteArray, QImage> cache{countLimit};
};

ThumbnailCache::ThumbnailCache(Queue& decodeQueue, Queue& mainQueue)
    : decode_(decodeQueue), main_(mainQueue), core_(std::make_shared<Core>()) {}

ThumbnailCache::~ThumbnailCache() = default;

ThumbnailCache& ThumbnailCache::shared() {
    // Kept for the life of the process. Its decodes read through Qt's image plugins, which are unloaded as the
    // process ends: a decode still running then crashes it. So the pool stops when the application object goes,
    // before anything is unloaded: a decode under way finishes, and those not started are dropped (nothing is
    // left to show them).
    static ThreadPoolQueue* decode = nullptr;
    static ThumbnailCache* instance = [] {
        decode = new ThreadPoolQueue(queueLabel);
        qAddPostRoutine([] { decode->shutdown(); });
        auto* main = new QtRunLoop();
        return new ThumbnailCache(*decode, *main);
    }();
    return *instance;
}

QByteArray ThumbnailCache::cacheKey(const URL& url, qreal maxPixel) {
    // Sizes are finite and positive by contract; anything else is kept from overflowing the conversion.
    const double clamped = std::isfinite(maxPixel) ? std::clamp<double>(maxPixel, -1e15, 1e15) : 0.0;
    const long long pixels = static_cast<long long>(std::trunc(clamped));
    const std::string path = url.path();
    return QByteArray(path.data(), qsizetype(path.size())) + '#' + QByteArray::number(pixels);
}

std::optional<QImage> ThumbnailCache::cachedImage(const QByteArray& key) const {
    if (const QImage* image = core_->cache.object(key)) return *image;
    return std::nullopt;
}

int ThumbnailCache::count() const { return int(core_->cache.count()); }

void ThumbnailCache::thumbnail(const URL& url, qreal maxPixel, Completion completion) {
    const QByteArray key = cacheKey(url, maxPixel);
    if (auto hit = cachedImage(key)) {
        completion(hit);
        return;
    }
    std::weak_ptr<Core> weakCore = core_;
    Queue* main = &main_;
    decode_.post([weakCore, main, url, maxPixel, completion = std::move(completion)]() mutable {
        auto result = makeThumbnail(url, maxPixel);
        main->post([weakCore, url, maxPixel, result = std::move(result), completion = std::move(completion)] {
            if (result) {
                if (auto core = weakCore.lock()) core->cache.insert(cacheKey(url, maxPixel), new QImage(*result), 1);
            }
            completion(result);
        });
    });
}

std::optional<QImage> ThumbnailCache::makeThumbnail(const URL& url, qreal maxPixel) {
    if (!url.isFileURL() || !std::isfinite(maxPixel) || maxPixel <= 0) return std::nullopt;
    const std::string path = url.path();

    // Opened without blocking and checked on the open descriptor, so a FIFO or a device put in the file's place
    // can never hold a decoding thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const double limit = std::max(1.0, std::floor(maxPixel));
    const QSize full = reader.size();
    // Qt 6.4's scaled read gives wrong pixels for palette pictures (a 1-bit PNG comes out as noise): those are read
    // at full size, one byte a pixel at most, and scaled after.
    auto isPalette = [](QImage::Format format) {
        return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
    };
    if (full.isValid() && !isPalette(reader.imageFormat())) {
        const int longest = std::max(full.width(), full.height());
        if (longest > limit) {
            const double scale = limit / longest;
            reader.setScaledSize(QSize(std::max(1, int(std::lround(full.width() * scale))),
                                       std::max(1, int(std::lround(full.height() * scale)))));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Scaling keeps a palette picture's format, and a 1-bit one would keep only two colours of a smooth scale.
    if (isPalette(image.format()))
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (std::max(image.width(), image.height()) > limit) {
        // A palette picture, or a format that could not tell its size up front: scaled after decoding.
        image = image.scaled(QSize(int(limit), int(limit)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace nookery
