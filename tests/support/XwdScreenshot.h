#pragma once

// What the screen of a test's own X server shows, read as a person's screenshot tool reads it: with xwd, which reads
// the screen window by window where windows differ in visual or colormap.

#include "support/HangLimit.h"
#include "support/XvfbDisplay.h"

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace nookery::test {

// The colour at each point of a screenshot of the whole screen, as 0xRRGGBB; 0xFFFFFFFF for a point outside it or
// when xwd failed.
inline std::vector<uint32_t> xwdScreenPixels(const XvfbDisplay& xvfb, const std::vector<QPoint>& points) {
    QProcess xwd;
    xvfb.start(xwd, QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
    std::vector<uint32_t> pixels(points.size(), 0xFFFFFFFF);
    if (!xwd.waitForFinished(kHangLimitMs) || xwd.exitCode() != 0) return pixels;
    const QByteArray dump = xwd.readAllStandardOutput();
    // The dump's header: 25 big-endian 32-bit fields, then the window's name, the colours and the pixels.
    const auto field = [&](int index) -> uint32_t {
        if (dump.size() < (index + 1) * 4) return 0;
        const auto* at = reinterpret_cast<const unsigned char*>(dump.constData()) + index * 4;
        return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
    };
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                   bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    // A dump of windows of several depths says 24 bits a pixel and keeps 32, as the line length shows.
    const uint32_t bytesPerPixel = width ? bytesPerLine / width : 0;
    if (bitsPerPixel < 24 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return pixels;
    const qsizetype data = qsizetype(headerSize) + qsizetype(colours) * 12;
    for (size_t i = 0; i < points.size(); ++i) {
        const QPoint& p = points[i];
        const qsizetype at = data + qsizetype(p.y()) * bytesPerLine + qsizetype(p.x()) * bytesPerPixel;
        if (p.x() < 0 || p.y() < 0 || uint32_t(p.x()) >= width || uint32_t(p.y()) >= height ||
            at + qsizetype(bytesPerPixel) > dump.size())
            continue;
        const auto* b = reinterpret_cast<const unsigned char*>(dump.constData()) + at;
        uint32_t pixel = 0;
        for (uint32_t k = 0; k < bytesPerPixel; ++k)
            pixel |= uint32_t(b[k]) << (8 * (byteOrder == 0 ? k : bytesPerPixel - 1 - k));
        pixels[i] = pixel & 0xFFFFFF;
    }
    return pixels;
}

}  // namespace nookery::test
