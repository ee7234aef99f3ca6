#include "design/AppIcon.h"

#include "platform/linux/DesktopEntries.h"

#include <QFileInfo>

namespace nookery {

QIcon applicationIconNamed(const std::string& icon) {
    if (icon.empty()) return QIcon();
    const QString name = QString::fromStdString(icon);
    if (icon.front() == '/') return QFileInfo(name).isFile() ? QIcon(name) : QIcon();
    return QIcon::fromTheme(name);
}

std::optional<QPixmap> installedApplicationIcon(const std::string& bundlePath, int points, qreal dpr) {
    if (!bundlePath.ends_with(".desktop")) return std::nullopt;
    const auto entry = DesktopEntries().entryAt(bundlePath);
    if (!entry) return std::nullopt;
    const QIcon icon = applicationIconNamed(entry->application.icon);
    if (icon.isNull()) return std::nullopt;
    const int pixels = qRound(points * dpr);
    QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
    if (pixmap.isNull()) return std::nullopt;
    if (pixmap.width() != pixels)
        pixmap = pixmap.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

}  // namespace nookery
