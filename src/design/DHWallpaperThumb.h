#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <array>
#include <optional>

class QPainter;

namespace nookery {

// The synthetic wallpaper of a context that has no picture to preview: a three-colour diagonal gradient with two
// soft glows, chosen and placed by the seed, so one context shows the same picture wherever it appears.
class DHWallpaperThumb : public QWidget {
public:
    // Set by callers; the picture is the same for both.
    enum class Detail { simple, normal };
    using Palette = std::array<QColor, 3>;
    struct Glows {
        QPointF center1;  // unit point of glow 1 (colour 2 at 0.33, radius 80)
        QPointF center2;  // unit point of glow 2 (colour 0 at 0.4, radius 70)
    };
    static constexpr qreal glow1Radius = 80;
    static constexpr qreal glow2Radius = 70;

    explicit DHWallpaperThumb(int seed = 0, std::optional<qreal> width = std::nullopt,
                              std::optional<qreal> height = std::nullopt, qreal radius = 0,
                              Detail detail = Detail::simple, QWidget* parent = nullptr);

    int seed() const { return seed_; }
    qreal radius() const { return radius_; }
    Detail detail() const { return detail_; }
    void setSeed(int seed);
    void setRadius(qreal radius);
    void setDetail(Detail detail);

    // The seven palettes, built once per process.
    static const std::array<Palette, 7>& palettes();
    // The palette of a seed, 0 to 6 for every seed, negative ones included.
    static int paletteIndex(int seed);
    static Glows glows(int seed);
    // Draws the picture for `seed` into `rect`, clipped to corners of `radius`.
    static void paint(QPainter& painter, const QRectF& rect, int seed, qreal radius);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int seed_;
    std::optional<qreal> width_;
    std::optional<qreal> height_;
    qreal radius_;
    Detail detail_;
};

}  // namespace nookery
