/*
 * Hands a URL to the desktop's handler, after refusing text that strict parsing rejects or that
 * names no scheme.
 */
#include "platform/qt/QtURLOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace nookery {

bool QtURLOpener::openURL(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return false;
    return QDesktopServices::openUrl(parsed);
}

}  // namespace nookery
