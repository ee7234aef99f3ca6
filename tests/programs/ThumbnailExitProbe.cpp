// Asks the process-wide thumbnail cache for a few thumbnails of the picture named by its argument and lets the
// application object go at once, while they are being decoded. Prints "threads <before> <after>": how many threads
// the process had before the cache was first used and after the application object went.

#include "design/ThumbnailCache.h"
#include "model/URL.h"

#include <QApplication>
#include <QImage>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>

namespace {

long thumbnailExitProbeThreads() {
    return long(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    long before = 0;
    {
        QApplication app(argc, argv);
        before = thumbnailExitProbeThreads();
        for (int size = 100; size < 104; ++size)
            nookery::ThumbnailCache::shared().thumbnail(nookery::URL::fileURL(argv[1]), size,
                                                        [](const std::optional<QImage>&) {});
    }
    std::cout << "threads " << before << " " << thumbnailExitProbeThreads() << std::endl;
    return 0;
}
