// Makes 400-pixel thumbnails of twenty 6000 x 4000 JPEG files (generated on the first run) three ways and
// prints the times: the thumbnail decode the views use (scaled while decoding), a full decode followed by a
// smooth scale, and vipsthumbnail (libvips) on the same files when it is installed.
//   bench_thumbnails <folder for the pictures>
#include "design/ThumbnailCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace nookery;

namespace {

constexpr int kFiles = 20;
constexpr QSize kSize(6000, 4000);
constexpr int kMaxPixel = 400;
constexpr int kRounds = 3;

// A photograph-like picture: broad gradients and shapes under fine grain, so the JPEG carries real detail.
QImage makePicture(int index) {
    std::mt19937 random(unsigned(index) * 7919u + 17u);
    std::uniform_int_distribution<int> hue(0, 359);
    QImage image(kSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, kSize.width(), kSize.height());
    sky.setColorAt(0, QColor::fromHsv(hue(random), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(hue(random), 200, 90));
    p.fillRect(image.rect(), sky);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 60; ++i) {
        const QPointF c(unit(random) * kSize.width(), unit(random) * kSize.height());
        QRadialGradient g(c, 200 + unit(random) * 900);
        g.setColorAt(0, QColor::fromHsv(hue(random), 160, 240, 150));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(image.rect(), g);
    }
    p.end();
    std::uniform_int_distribution<int> grain(-14, 14);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = grain(random);
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

std::vector<QString> preparePictures(const QDir& dir) {
    std::vector<QString> files;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir.filePath(QString("picture-%1.jpg").arg(i, 2, 10, QChar('0')));
        if (QImageReader(path).size() != kSize) {
            std::printf("generating %s\n", qPrintable(path));
            std::fflush(stdout);
            makePicture(i).save(path, "JPEG", 90);
        }
        files.push_back(path);
    }
    return files;
}

// The best of several rounds, in milliseconds.
double best(const std::function<bool()>& round) {
    double fastest = 1e300;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        if (!round()) return -1;
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::temp().filePath("nookery-thumbnail-bench");
    QDir dir(folder);
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const std::vector<QString> files = preparePictures(dir);

    const double scaled = best([&] {
        for (const QString& f : files) {
            const auto thumb = ThumbnailCache::makeThumbnail(URL::fileURL(f.toStdString()), kMaxPixel);
            if (!thumb || std::max(thumb->width(), thumb->height()) != kMaxPixel) return false;
        }
        return true;
    });

    const double full = best([&] {
        for (const QString& f : files) {
            QImageReader reader(f);
            reader.setAutoTransform(true);
            const QImage image = reader.read();
            if (image.isNull()) return false;
            const QImage thumb =
                image.scaled(kMaxPixel, kMaxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (std::max(thumb.width(), thumb.height()) != kMaxPixel) return false;
        }
        return true;
    });

    double vips = -1;
    const QString vipsthumbnail = QStandardPaths::findExecutable("vipsthumbnail");
    if (!vipsthumbnail.isEmpty()) {
        QTemporaryDir out;
        QStringList arguments;
        for (const QString& f : files) arguments << f;
        // Written in libvips' own format, so no encoder time is counted.
        arguments << "--size" << QString::number(kMaxPixel) << "-o" << out.filePath("%s.v");
        vips = best([&] {
            QProcess process;
            process.start(vipsthumbnail, arguments);
            return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
                   process.exitCode() == 0;
        });
    }

    std::printf("\n%d JPEG files of %d x %d, thumbnails of %d pixels, best of %d rounds\n", kFiles, kSize.width(),
                kSize.height(), kMaxPixel, kRounds);
    std::printf("%-36s %10s %12s\n", "method", "total ms", "ms per file");
    auto line = [](const char* name, double ms) {
        if (ms < 0)
            std::printf("%-36s %10s %12s\n", name, "n/a", "n/a");
        else
            std::printf("%-36s %10.1f %12.2f\n", name, ms, ms / kFiles);
    };
    line("thumbnail decode (ThumbnailCache)", scaled);
    line("full decode, then smooth scale", full);
    line("vipsthumbnail (one process)", vips);
    if (scaled > 0 && full > 0)
        std::printf("\nfull decode / thumbnail decode: %.2fx (goal: at least 4x)\n", full / scaled);
    if (scaled > 0 && vips > 0)
        std::printf("thumbnail decode / vipsthumbnail:  %.2fx (goal: at most 1.5x)\n", scaled / vips);
    else
        std::printf("vipsthumbnail not found: run bench/thumbnails/run to install libvips-tools\n");
    return scaled > 0 && full > 0 ? 0 : 1;
}
