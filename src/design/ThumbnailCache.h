#pragma once

#include "model/URL.h"
#include "foundation/Executor.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace nookery {

// Turns an image file and a longest side in pixels into a small thumbnail, decoded off the main thread straight
// to about that size, and keeps the results in a memory cache of at most 96 entries shared by the process.
// Used on the main thread; decoding runs on the decode queue, several at a time, and the cache is written and
// completions are called on the main queue.
class ThumbnailCache {
public:
    static constexpr int countLimit = 96;
    using Completion = std::function<void(const std::optional<QImage>&)>;

    // Both queues must outlive every request made through this cache.
    ThumbnailCache(Queue& decodeQueue, Queue& mainQueue);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The process-wide cache: its own concurrent queue "com.nookery.thumbnails", completions on Qt's main
    // thread. Made on first use, on the main thread, and kept until the process ends.
    static ThumbnailCache& shared();
    static constexpr const char* queueLabel = "com.nookery.thumbnails";

    // The file-system path of the URL, "#", and the pixel size with its fraction dropped:
    // "/Users/a/Pictures/beach.jpg#400" for 400.0 and for 400.7. The path is kept as its bytes, so two names
    // that differ only in bytes that are not UTF-8 keep two keys.
    static QByteArray cacheKey(const URL& url, qreal maxPixel);

    // The cached thumbnail for a key, if there is one.
    std::optional<QImage> cachedImage(const QByteArray& key) const;
    int count() const;

    // Calls `completion` exactly once on the main queue: before returning when the key is cached, otherwise
    // after the decode. Only a decoded image is cached; a failure gives none and is tried again next time.
    // Requests are not merged: two for the same key both decode, and the later one is stored last.
    void thumbnail(const URL& url, qreal maxPixel, Completion completion);

    // Decodes a thumbnail whose longer side is at most `maxPixel` pixels, with the file's orientation applied.
    // Only a regular local file is read (a FIFO, a device or a folder gives none, without blocking), and Qt's
    // image allocation limit stays in force. Missing, unreadable and non-image files give none.
    static std::optional<QImage> makeThumbnail(const URL& url, qreal maxPixel);

    Queue& decodeQueue() const { return decode_; }

private:
    struct Core;
    Queue& decode_;
    Queue& main_;
    std::shared_ptr<Core> core_;
};

}  // namespace nookery
