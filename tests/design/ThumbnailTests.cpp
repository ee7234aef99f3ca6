#include "DesignTestSupport.h"

#include "design/CachedWallpaperImage.h"
#include "design/ThumbnailCache.h"
#include "design/WallpaperPreview.h"

#include "support/Eventually.h"
#include "support/FifoReader.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace nookery {
namespace {

namespace fs = std::filesystem;
using test::ManualQueue;

URL fileURL(const fs::path& path) { return URL::fileURL(path.string()); }

// Writes a picture of `size` whose left half is red and right half blue.
fs::path writeImage(const fs::path& path, QSize size, const char* format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format));
    return path;
}

class Thumbnails : public ::testing::Test {
protected:
    test::TempHome home;
    ManualQueue decode{"decode"};
    ManualQueue main{"main"};
    ThumbnailCache cache{decode, main};
    fs::path dir() const { return home.root(); }
};

TEST(ThumbnailKey, PathHashAndWholePixels) {
    const URL beach = *URL::fromString("file:///Users/a/Pictures/beach.jpg");
    EXPECT_EQ(ThumbnailCache::cacheKey(beach, 400.0), "/Users/a/Pictures/beach.jpg#400");
    EXPECT_EQ(ThumbnailCache::cacheKey(beach, 400.7), "/Users/a/Pictures/beach.jpg#400");
    EXPECT_EQ(ThumbnailCache::cacheKey(beach, 96), "/Users/a/Pictures/beach.jpg#96");
    EXPECT_EQ(ThumbnailCache::cacheKey(*URL::fromString("file:///tmp/My%20Picture.png"), 64.99),
              "/tmp/My Picture.png#64");
}

TEST(ThumbnailKey, PathsThatDifferOnlyInBytesThatAreNotUTF8HaveTheirOwnKeys) {
    // Both bytes are invalid UTF-8 on their own and would turn into the same replacement character as text.
    const URL e9 = URL::fileURL("/tmp/caf\xE9.png");
    const URL e8 = URL::fileURL("/tmp/caf\xE8.png");
    ASSERT_NE(e9.path(), e8.path());
    EXPECT_NE(ThumbnailCache::cacheKey(e9, 200), ThumbnailCache::cacheKey(e8, 200));
    EXPECT_EQ(ThumbnailCache::cacheKey(e9, 200), QByteArray("/tmp/caf\xE9.png#200"));
    EXPECT_EQ(ThumbnailCache::cacheKey(URL::fileURL("/tmp/caf\xC3\xA9.png"), 200),
              QByteArray("/tmp/caf\xC3\xA9.png#200"));
}

TEST_F(Thumbnails, TwoFilesWhoseNamesDifferOnlyInBytesThatAreNotUTF8AreTwoThumbnails) {
    // Written under plain names, then given the names Qt's text could not tell apart.
    const fs::path first = dir() / "caf\xE9.png";
    const fs::path second = dir() / "caf\xE8.png";
    fs::rename(writeImage(dir() / "halves.png", {40, 20}), first);
    QImage green(40, 20, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(QString::fromStdString((dir() / "green.png").string())));
    fs::rename(dir() / "green.png", second);

    std::optional<QImage> a, b;
    cache.thumbnail(fileURL(first), 64, [&](const std::optional<QImage>& image) { a = image; });
    decode.runAll();
    main.runAll();
    ASSERT_TRUE(a);
    cache.thumbnail(fileURL(second), 64, [&](const std::optional<QImage>& image) { b = image; });
    EXPECT_FALSE(b) << "not served from the other file's entry";
    decode.runAll();
    main.runAll();
    ASSERT_TRUE(b);
    EXPECT_EQ(QColor(b->pixel(2, 2)), QColor(Qt::green));
    EXPECT_EQ(cache.count(), 2);
}

TEST_F(Thumbnails, DecodesOffTheMainQueueAndCompletesOnIt) {
    const URL url = fileURL(writeImage(dir() / "wide.png", {1200, 800}));
    std::optional<QImage> received;
    int calls = 0;
    cache.thumbnail(url, 400, [&](const std::optional<QImage>& image) {
        ++calls;
        received = image;
    });
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(decode.pending(), 1u);
    EXPECT_EQ(main.pending(), 0u);
    decode.runAt(0);
    EXPECT_EQ(calls, 0) << "the completion waits for the main queue";
    EXPECT_EQ(cache.count(), 0) << "the cache is written on the main queue";
    main.runAll();
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->size(), QSize(400, 267));
    EXPECT_EQ(QColor(received->pixel(10, 100)), QColor(Qt::red));
    EXPECT_EQ(QColor(received->pixel(390, 100)), QColor(Qt::blue));
    EXPECT_TRUE(cache.cachedImage(ThumbnailCache::cacheKey(url, 400.9)));
}

TEST_F(Thumbnails, ACachedKeyCompletesBeforeThumbnailReturns) {
    const URL url = fileURL(writeImage(dir() / "a.png", {100, 50}));
    cache.thumbnail(url, 400, [](const std::optional<QImage>&) {});
    decode.runAll();
    main.runAll();

    bool called = false;
    cache.thumbnail(url, 400.5, [&](const std::optional<QImage>& image) {
        called = true;
        EXPECT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(100, 50)) << "never enlarged";
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(decode.pending(), 0u);

    // Another size is another entry.
    cache.thumbnail(url, 96, [](const std::optional<QImage>&) {});
    EXPECT_EQ(decode.pending(), 1u);
}

TEST_F(Thumbnails, TheCacheHoldsAtMost96Thumbnails) {
    std::vector<URL> urls;
    for (int i = 0; i < 100; ++i) urls.push_back(fileURL(writeImage(dir() / ("p" + std::to_string(i) + ".png"), {4, 4})));
    for (const URL& url : urls) cache.thumbnail(url, 64, [](const std::optional<QImage>&) {});
    decode.runAll();
    main.runAll();
    EXPECT_EQ(cache.count(), ThumbnailCache::countLimit);
    EXPECT_FALSE(cache.cachedImage(ThumbnailCache::cacheKey(urls.front(), 64))) << "the oldest left first";
    EXPECT_TRUE(cache.cachedImage(ThumbnailCache::cacheKey(urls.back(), 64)));
}

TEST_F(Thumbnails, FailuresGiveNoneAndAreNotCached) {
    std::ofstream(dir() / "notes.txt") << "not a picture";
    fs::create_directory(dir() / "folder.png");
    const URL cases[] = {fileURL(dir() / "missing.png"), fileURL(dir() / "notes.txt"), fileURL(dir() / "folder.png"),
                         *URL::fromString("https://example.com/a.png")};
    for (const URL& url : cases) {
        SCOPED_TRACE(url.absoluteString());
        int calls = 0;
        cache.thumbnail(url, 200, [&](const std::optional<QImage>& image) {
            ++calls;
            EXPECT_FALSE(image);
        });
        decode.runAll();
        main.runAll();
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(Thumbnails, AFifoInThePicturesPlaceNeverBlocksTheDecode) {
    const fs::path fifo = dir() / "wallpaper.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto read = test::readWithoutAWriter(fifo, [&] { return ThumbnailCache::makeThumbnail(fileURL(fifo), 400); });
    ASSERT_TRUE(read) << "the decode waited for a writer";
    EXPECT_FALSE(*read);
    // A link to a regular picture is followed; a link to the FIFO is not.
    writeImage(dir() / "real.png", {20, 10});
    fs::create_symlink(dir() / "real.png", dir() / "link.png");
    fs::create_symlink(fifo, dir() / "fifo-link.png");
    EXPECT_TRUE(ThumbnailCache::makeThumbnail(fileURL(dir() / "link.png"), 400));
    EXPECT_FALSE(ThumbnailCache::makeThumbnail(fileURL(dir() / "fifo-link.png"), 400));
    EXPECT_FALSE(ThumbnailCache::makeThumbnail(*URL::fromString("file:///dev/zero"), 400));
}

// An 8-bit run-length BMP of side x side pixels whose data ends at once: a few bytes on disk, however large.
QByteArray runLengthBMP(quint32 side) {
    QByteArray b;
    auto u32 = [&](quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    };
    auto u16 = [&](quint16 v) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    };
    const quint32 offset = 14 + 40 + 256 * 4;
    b.append("BM");
    u32(offset + 2), u16(0), u16(0), u32(offset);
    u32(40), u32(side), u32(side), u16(1), u16(8), u32(1 /* RLE8 */), u32(2), u32(2835), u32(2835), u32(256), u32(0);
    for (int i = 0; i < 256; ++i) b.append(char(i)).append(char(i)).append(char(i)).append('\0');
    b.append('\0').append('\1');  // end of bitmap
    return b;
}

TEST_F(Thumbnails, AnImageBeyondTheAllocationLimitIsRefused) {
    const auto write = [&](const char* name, quint32 side) {
        QFile file(QString::fromStdString((dir() / name).string()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(runLengthBMP(side));
        return fileURL(dir() / name);
    };
    // 12000 x 12000 one-byte pixels would take 144 MB in memory, beyond Qt's limit; the same file at 1000 x 1000
    // decodes.
    EXPECT_FALSE(ThumbnailCache::makeThumbnail(write("huge.bmp", 12000), 400));
    const auto small = ThumbnailCache::makeThumbnail(write("small.bmp", 1000), 400);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(400, 400));
}

TEST_F(Thumbnails, TheFilesOrientationIsApplied) {
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    QImageWriter writer(QString::fromStdString((dir() / "turned.jpg").string()), "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    const auto thumb = ThumbnailCache::makeThumbnail(fileURL(dir() / "turned.jpg"), 150);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(50, 150));
    // Turned clockwise: the red left half is now on top.
    EXPECT_GT(QColor(thumb->pixel(25, 20)).red(), 200);
    EXPECT_GT(QColor(thumb->pixel(25, 130)).blue(), 200);
}

TEST_F(Thumbnails, TheSharedCacheDecodesOnItsOwnQueueAndAnswersOnTheMainThread) {
    ThumbnailCache& shared = ThumbnailCache::shared();
    EXPECT_EQ(&shared, &ThumbnailCache::shared());
    EXPECT_EQ(shared.decodeQueue().label(), "com.nookery.thumbnails");

    const URL url = fileURL(writeImage(dir() / "shared.png", {640, 480}));
    bool done = false;
    bool onMainThread = false;
    std::optional<QImage> received;
    shared.thumbnail(url, 320, [&](const std::optional<QImage>& image) {
        done = true;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        received = image;
    });
    EXPECT_FALSE(done) << "a miss is never answered before thumbnail returns";
    ASSERT_TRUE(test::eventually([&] { return done; }));
    EXPECT_TRUE(onMainThread);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->size(), QSize(320, 240));
}

// Decodes read through Qt's image plugins, which are unloaded as the process ends; a decode still running then
// crashed it now and again. The shared cache's decoding has stopped once the application object is gone.
TEST_F(Thumbnails, TheSharedCacheStopsDecodingWhenTheApplicationGoes) {
    const fs::path picture = writeImage(dir() / "large.png", {3000, 2000});
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(NOOKERY_THUMBNAIL_EXIT_PROBE), {QString::fromStdString(picture.string())});
    ASSERT_TRUE(probe.waitForFinished(test::kHangLimitMs));
    const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    const QStringList threads = output.split(' ');
    ASSERT_EQ(threads.size(), 3) << output.toStdString();
    EXPECT_LE(threads[2].toInt(), threads[1].toInt()) << "decoding threads outlived the application object";
}

// --- The view ---

class WallpaperImage : public Thumbnails {
protected:
    std::unique_ptr<CachedWallpaperImage> view(std::optional<URL> url) {
        auto v = std::make_unique<CachedWallpaperImage>(std::move(url), 200, new QLabel("fallback"), nullptr, &cache);
        v->resize(160, 100);
        return v;
    }
};

TEST_F(WallpaperImage, WithoutAURLItNeverTouchesTheCache) {
    auto v = view(std::nullopt);
    v->show();
    v->load();
    EXPECT_EQ(decode.pending(), 0u);
    EXPECT_FALSE(v->image());
    EXPECT_TRUE(v->fallback()->isVisible());
}

TEST_F(WallpaperImage, ShowsTheThumbnailOnceDecodedAndTheFallbackUntilThen) {
    const URL url = fileURL(writeImage(dir() / "w.png", {800, 400}));
    auto v = view(url);
    v->show();
    EXPECT_FALSE(v->image());
    EXPECT_TRUE(v->fallback()->isVisible());
    decode.runAll();
    main.runAll();
    ASSERT_TRUE(v->image());
    EXPECT_EQ(v->image()->size(), QSize(200, 100));
    EXPECT_FALSE(v->fallback()->isVisible());

    // The picture fills the frame with its aspect ratio kept: red on the left, blue on the right.
    const QImage shown = test::renderWidget(*v, QSize(160, 100));
    EXPECT_EQ(QColor(shown.pixel(5, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(155, 50)), QColor(Qt::blue));

    // Shown again elsewhere, a cached thumbnail is there at once.
    auto again = view(url);
    again->show();
    EXPECT_TRUE(again->image());
    EXPECT_EQ(decode.pending(), 0u);
}

TEST_F(WallpaperImage, ANewURLClearsThePictureFirst) {
    const URL first = fileURL(writeImage(dir() / "1.png", {40, 40}));
    const URL second = fileURL(writeImage(dir() / "2.png", {40, 20}));
    auto v = view(first);
    v->show();
    decode.runAll();
    main.runAll();
    ASSERT_TRUE(v->image());
    v->setURL(second);
    EXPECT_FALSE(v->image());
    EXPECT_TRUE(v->fallback()->isVisible());
    decode.runAll();
    main.runAll();
    ASSERT_TRUE(v->image());
    EXPECT_EQ(v->image()->size(), QSize(40, 20));
}

TEST_F(WallpaperImage, ALateThumbnailOfAnEarlierURLIsDropped) {
    const URL slow = fileURL(writeImage(dir() / "old.png", {60, 60}));
    const URL fast = fileURL(writeImage(dir() / "new.png", {60, 30}));
    auto v = view(slow);
    v->show();
    ASSERT_EQ(decode.pending(), 1u);
    v->setURL(fast);
    ASSERT_EQ(decode.pending(), 2u);
    // The new picture's decode finishes first, the old one's after it.
    decode.runAt(1);
    main.runAll();
    ASSERT_TRUE(v->image());
    EXPECT_EQ(v->image()->size(), QSize(60, 30));
    decode.runAt(0);
    main.runAll();
    EXPECT_EQ(v->image()->size(), QSize(60, 30)) << "the old thumbnail must not replace the new one";
    // It was still cached for whoever shows that file.
    EXPECT_TRUE(cache.cachedImage(ThumbnailCache::cacheKey(slow, 200)));
}

TEST_F(WallpaperImage, ALateThumbnailDoesNotReplaceACachedOne) {
    const URL cached = fileURL(writeImage(dir() / "cached.png", {50, 50}));
    cache.thumbnail(cached, 200, [](const std::optional<QImage>&) {});
    decode.runAll();
    main.runAll();
    const URL slow = fileURL(writeImage(dir() / "slow.png", {80, 20}));
    auto v = view(slow);
    v->show();
    v->setURL(cached);
    ASSERT_TRUE(v->image());
    decode.runAll();
    main.runAll();
    EXPECT_EQ(v->image()->size(), QSize(50, 50));
}

TEST_F(WallpaperImage, AFailedDecodeKeepsTheFallbackAndTheViewMayGoFirst) {
    auto v = view(fileURL(dir() / "gone.jpg"));
    v->show();
    decode.runAll();
    main.runAll();
    EXPECT_FALSE(v->image());
    EXPECT_TRUE(v->fallback()->isVisible());

    auto doomed = view(fileURL(writeImage(dir() / "x.png", {10, 10})));
    doomed->show();
    doomed.reset();
    decode.runAll();
    main.runAll();  // the completion finds no view and does nothing
    SUCCEED();
}

// --- Which wallpaper to preview ---

class Preview : public ::testing::Test {
protected:
    test::TempHome home;
    ContextProfile context = ContextProfile::make("Work", "briefcase");
    URL existing(const char* name) { return fileURL(writeImage(home.root() / name, {4, 4})); }
    URL missing(const char* name) { return fileURL(home.root() / name); }
};

TEST_F(Preview, TheBuiltInDisplayFirstThenTheMainOneThenAnyInKeyOrder) {
    context.wallpaperPaths = {{"Built-in-1512.0x982.0", existing("laptop.png")},
                              {"Studio-2560.0x1440.0", existing("studio.png")},
                              {"A-800.0x600.0", existing("a.png")}};
    EXPECT_EQ(previewWallpaperURL(context, "Built-in-1512.0x982.0", "Studio-2560.0x1440.0"),
              context.wallpaperPaths["Built-in-1512.0x982.0"]);
    EXPECT_EQ(previewWallpaperURL(context, std::nullopt, "Studio-2560.0x1440.0"),
              context.wallpaperPaths["Studio-2560.0x1440.0"]);
    EXPECT_EQ(previewWallpaperURL(context, std::nullopt, std::nullopt), context.wallpaperPaths["A-800.0x600.0"]);
}

TEST_F(Preview, ADeletedBuiltInEntryPreviewsTheMainScreensEntry) {
    context.wallpaperPaths = {{"Built-in-1512.0x982.0", missing("deleted.png")},
                              {"Studio-2560.0x1440.0", existing("studio.png")}};
    EXPECT_EQ(previewWallpaperURL(context, "Built-in-1512.0x982.0", "Studio-2560.0x1440.0"),
              context.wallpaperPaths["Studio-2560.0x1440.0"]);
}

TEST_F(Preview, NoEntriesOrOnlyDeletedFilesGiveNone) {
    EXPECT_FALSE(previewWallpaperURL(context, "Built-in-1512.0x982.0", "Studio-2560.0x1440.0"));
    context.wallpaperPaths = {{"Default", missing("gone.png")}, {"Studio-2560.0x1440.0", missing("also.png")}};
    EXPECT_FALSE(previewWallpaperURL(context, "Built-in-1512.0x982.0", "Studio-2560.0x1440.0"));
}

TEST_F(Preview, TheBuiltInDisplayIsTheFirstOnAPanelConnector) {
    const std::vector<Display> screens = {{"HDMI-1", "DELL U2720Q", {0, 0, 2560, 1440}},
                                          {"eDP-1", "Built-in Retina Display", {2560, 0, 1512, 982}}};
    EXPECT_EQ(builtInScreenKey(screens), "Built-in Retina Display-1512.0x982.0");
    EXPECT_EQ(mainScreenKey(screens), "DELL U2720Q-2560.0x1440.0");
    EXPECT_FALSE(builtInScreenKey({screens[0]}));
    EXPECT_FALSE(mainScreenKey({}));
    for (const char* id : {"eDP-1", "eDP1", "LVDS-1", "DSI-1"}) EXPECT_TRUE(isBuiltInConnector(id)) << id;
    for (const char* id : {"HDMI-1", "DP-1", "VGA-1", "", "edp-1"}) EXPECT_FALSE(isBuiltInConnector(id)) << id;

    context.wallpaperPaths = {{"Built-in Retina Display-1512.0x982.0", existing("panel.png")},
                              {"DELL U2720Q-2560.0x1440.0", existing("dell.png")}};
    EXPECT_EQ(previewWallpaperURL(context, screens), context.wallpaperPaths["Built-in Retina Display-1512.0x982.0"]);
}

}  // namespace
}  // namespace nookery

namespace nookery {
namespace {

// ---- Palette pictures ----------------------------------------------------------------------------------------

uint32_t palettePngCrc(const QByteArray& bytes) {
    uint32_t crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void palettePngChunk(QByteArray& png, const char* type, const QByteArray& data) {
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    const QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    char crc[4];
    qToBigEndian<quint32>(palettePngCrc(body), crc);
    png.append(crc, 4);
}

// A palette PNG of `depth` bits per pixel (1, 2, 4 or 8), as such files are written: its columns fall in
// 2^min(depth, 2) vertical bands, band i drawn with palette entry i, whose colour is `palettePngColor(i)`.
QColor palettePngColor(int index) {
    static const QColor colors[] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 200, 0), QColor(240, 240, 0)};
    return colors[index];
}
QByteArray palettePng(int depth, QSize size) {
    const int bands = depth == 1 ? 2 : 4;
    QByteArray header;
    char number[4];
    qToBigEndian<quint32>(quint32(size.width()), number);
    header.append(number, 4);
    qToBigEndian<quint32>(quint32(size.height()), number);
    header.append(number, 4);
    header.append(char(depth)).append(char(3)).append(char(0)).append(char(0)).append(char(0));
    QByteArray palette;
    for (int i = 0; i < (1 << depth); ++i) {
        const QColor c = palettePngColor(i % bands);
        palette.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
    }
    QByteArray rows;
    const int rowBytes = (size.width() * depth + 7) / 8;
    for (int y = 0; y < size.height(); ++y) {
        rows.append(char(0));  // no filter
        QByteArray row(rowBytes, 0);
        for (int x = 0; x < size.width(); ++x) {
            const int index = x * bands / size.width();
            const int bit = x * depth;
            row[bit / 8] = char(uint8_t(row[bit / 8]) | (index << (8 - depth - bit % 8)));
        }
        rows.append(row);
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    palettePngChunk(png, "IHDR", header);
    palettePngChunk(png, "PLTE", palette);
    palettePngChunk(png, "IDAT", qCompress(rows).mid(4));  // a zlib stream, without Qt's length in front
    palettePngChunk(png, "IEND", {});
    return png;
}

TEST_F(Thumbnails, PalettePicturesOfEveryDepthScaleToTheirOwnColours) {
    for (int depth : {1, 2, 4, 8}) {
        SCOPED_TRACE(depth);
        const fs::path path = dir() / ("palette-" + std::to_string(depth) + ".png");
        const QSize size(640, 200);
        {
            QFile out(QString::fromStdString(path.string()));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(palettePng(depth, size));
        }
        QImage full(QString::fromStdString(path.string()));
        ASSERT_FALSE(full.isNull());
        ASSERT_EQ(full.depth(), depth == 1 ? 1 : 8) << "read as a palette picture";

        const auto thumbnail = ThumbnailCache::makeThumbnail(fileURL(path), 64);
        ASSERT_TRUE(thumbnail);
        ASSERT_EQ(thumbnail->size(), QSize(64, 20));
        const int bands = depth == 1 ? 2 : 4;
        for (int band = 0; band < bands; ++band) {
            const QColor want = palettePngColor(band);
            const int x = (2 * band + 1) * 64 / (2 * bands);
            for (int y = 2; y < 18; y += 5) {
                const QColor got = thumbnail->pixelColor(x, y);
                EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                              std::abs(got.blue() - want.blue()),
                          24)
                    << "band " << band << " at " << x << "," << y << ": " << got.name().toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace nookery
