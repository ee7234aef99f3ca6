#include "platform/linux/desktop/DBusFileViewer.h"

#include "foundation/Logger.h"
#include "platform/linux/LinuxFileViewer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>

#include <system_error>

namespace nookery {

namespace {

// The folder to open when no file manager shows the item selected: the item itself when it is a folder.
QUrl folderToOpen(const std::filesystem::path& item) {
    std::error_code error;
    const bool folder = std::filesystem::is_directory(item, error);
    return QUrl::fromLocalFile(QString::fromStdString((folder ? item : item.parent_path()).string()));
}

}  // namespace

DBusFileViewer::DBusFileViewer(QDBusConnection bus, OpenFolder openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {
    if (!openFolder_) openFolder_ = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
}

void DBusFileViewer::activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) {
    const FileManagerRequests requests = FileManagerRequests::forItems(items);
    if (!requests.folders.empty()) ask(QStringLiteral("ShowFolders"), requests.folders);
    if (!requests.items.empty()) ask(QStringLiteral("ShowItems"), requests.items);
}

void DBusFileViewer::ask(const QString& method, const std::vector<std::filesystem::path>& items) {
    QStringList uris;
    for (const auto& item : items)
        uris << QUrl::fromLocalFile(QString::fromStdString(item.string())).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, first = items.front(), openFolder = openFolder_] {
                         watcher->deleteLater();
                         const QDBusPendingReply<> reply = *watcher;
                         if (!reply.isError()) return;
                         const Logger logger("FileViewer");
                         const std::string why = (reply.error().name() + QStringLiteral(": ") + reply.error().message())
                                                     .toStdString();
                         const QUrl folder = folderToOpen(first);
                         if (openFolder(folder)) {
                             logger.info("No file manager showed %{public}s (%{public}s); opened %{public}s instead",
                                         first.string(), why, folder.toLocalFile().toStdString());
                             return;
                         }
                         logger.error("Couldn't show %{public}s: no file manager answered (%{public}s) and nothing "
                                      "opens %{public}s",
                                      first.string(), why, folder.toLocalFile().toStdString());
                     });
}

}  // namespace nookery
