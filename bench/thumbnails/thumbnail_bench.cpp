// Makes 400-pixel thumbnails of twenty 6000 x 4000 JPEG files (generated on the first run) three ways: the
// thumbnail decode the views use (scaled while decoding), a full decode followed by a smooth scale, and
// vipsthumbnail (libvips) on the same files when it is installed. Every round runs each way once, in an order
// that turns with the round; the figures are the medians of the per-round ratios with their range.
//   bench_thumbnails [folder for the pictures] [rounds (default 5)]
#include "PairedRatios.h"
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
#include <utility>
#include <random>
#include <vector>

using namespace nookery;

namespace {

constexpr int kFiles = 20;
constexpr QSize kSize(6000, 4000);
constexpr int kMaxPixel = 400;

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

// One round of one way, in milliseconds; negative when it failed.
double timed(const std::function<bool()>& round) {
    QElapsedTimer timer;
    timer.start();
    if (!round()) return -1;
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::temp().filePath("nookery-thumbnail-bench");
    bool roundsOK = true;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt(&roundsOK) : 5;
    if (!roundsOK || rounds < 1 || argc > 3) {
        std::fprintf(stderr, "usage: %s [folder for the pictures] [rounds (default 5)]\n", argv[0]);
        return 2;
    }
    QDir dir(folder);
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const std::vector<QString> files = preparePictures(dir);

    const auto scaledRound = [&] {
        for (const QString& f : files) {
            const auto thumb = ThumbnailCache::makeThumbnail(URL::fileURL(f.toStdString()), kMaxPixel);
            if (!thumb || std::max(thumb->width(), thumb->height()) != kMaxPixel) return false;
        }
        return true;
    };

    const auto fullRound = [&] {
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
    };

    std::function<bool()> vipsRound;
    QTemporaryDir out;  // where vipsthumbnail writes, for every round
    const QString vipsthumbnail = QStandardPaths::findExecutable("vipsthumbnail");
    if (!vipsthumbnail.isEmpty()) {
        QStringList arguments;
        for (const QString& f : files) arguments << f;
        // Written in libvips' own format, so no encoder time is counted.
        arguments << "--size" << QString::number(kMaxPixel) << "-o" << out.filePath("%s.v");
        vipsRound = [vipsthumbnail, arguments] {
            QProcess process;
            process.start(vipsthumbnail, arguments);
            return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
                   process.exitCode() == 0;
        };
    }

    std::vector<std::pair<const char*, std::function<bool()>>> ways = {{"thumbnail decode", scaledRound},
                                                                       {"full decode", fullRound}};
    if (vipsRound) ways.emplace_back("vipsthumbnail", vipsRound);
    std::vector<std::vector<double>> times(ways.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < ways.size(); ++k) {
            const size_t way = (static_cast<size_t>(round) + k) % ways.size();
            const double ms = timed(ways[way].second);
            if (ms < 0) {
                std::fprintf(stderr, "a round of the %s failed\n", ways[way].first);
                return 1;
            }
            times[way].push_back(ms);
        }
    }
    const std::vector<double>& scaled = times[0];
    const std::vector<double>& full = times[1];
    const std::vector<double> vips = vipsRound ? times[2] : std::vector<double>{};

    std::printf("\n%d JPEG files of %d x %d, thumbnails of %d pixels, %d rounds\n", kFiles, kSize.width(),
                kSize.height(), kMaxPixel, rounds);
    std::printf("%-36s %16s %12s\n", "method", "median total ms", "ms per file");
    auto line = [](const char* name, const std::vector<double>& times) {
        if (times.empty())
            std::printf("%-36s %16s %12s\n", name, "n/a", "n/a");
        else
            std::printf("%-36s %16.1f %12.2f\n", name, bench::median(times), bench::median(times) / kFiles);
    };
    line("thumbnail decode (ThumbnailCache)", scaled);
    line("full decode, then smooth scale", full);
    line("vipsthumbnail (one process)", vips);
    std::printf("\nmedians of the per-round ratios:\n");
    std::printf("full decode / thumbnail decode:   %s (goal: at least 4x)\n",
                bench::pairedRatios(full, scaled).text().c_str());
    if (!vips.empty())
        std::printf("thumbnail decode / vipsthumbnail: %s (goal: at most 1.5x)\n",
                    bench::pairedRatios(scaled, vips).text().c_str());
    else
        std::printf("vipsthumbnail not found: run bench/thumbnails/run to install libvips-tools\n");
    return 0;
}
