#include "platform/linux/desktop/DBusFileViewer.h"

#include "foundation/Logger.h"
#include "platform/linux/LinuxFileViewer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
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

// The calls of one request that are still out, and whether every one that has come back showed its items. The
// outcome is told when the last one is back.
struct DBusFileViewer::Request {
    int pending = 0;
    bool allShown = true;
    Outcome shown;

    void callEnded(bool callShown) {
        allShown = allShown && callShown;
        if (--pending == 0 && shown) shown(allShown);
    }
};

DBusFileViewer::DBusFileViewer(QDBusConnection bus, OpenFolder openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {
    if (!openFolder_) openFolder_ = &DBusFileViewer::openWithXdgOpen;
}

void DBusFileViewer::openWithXdgOpen(const QUrl& folder, std::function<void(OpenFailure)> done) {
    // The opener may hand over to a program that stays (a file manager started in its place): that program gets
    // this process's output channels, never a pipe that ends with the opener.
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({folder.toLocalFile()});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    auto report = std::make_shared<std::function<void(OpenFailure)>>(std::move(done));
    QObject::connect(opener, &QProcess::finished, opener, [opener, report](int status, QProcess::ExitStatus how) {
        opener->deleteLater();
        if (how == QProcess::NormalExit && status == 0) (*report)(std::nullopt);
        else if (how == QProcess::NormalExit) (*report)(QStringLiteral("xdg-open ended with exit status %1").arg(status));
        else (*report)(QStringLiteral("xdg-open ended abnormally"));
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, report](QProcess::ProcessError error) {
        // Only a start that failed ends here without a finished signal to follow.
        if (error != QProcess::FailedToStart) return;
        opener->deleteLater();
        (*report)(QStringLiteral("xdg-open couldn't be started: ") + opener->errorString());
    });
    opener->start();
}

void DBusFileViewer::activateFileViewerSelecting(const std::vector<std::filesystem::path>& items, Outcome shown) {
    const FileManagerRequests requests = FileManagerRequests::forItems(items);
    auto request = std::make_shared<Request>();
    request->shown = std::move(shown);
    request->pending = int(!requests.folders.empty()) + int(!requests.items.empty());
    if (request->pending == 0) {
        // Nothing to show, and so nothing that failed.
        if (request->shown) request->shown(true);
        return;
    }
    if (!requests.folders.empty()) ask(QStringLiteral("ShowFolders"), requests.folders, request);
    if (!requests.items.empty()) ask(QStringLiteral("ShowItems"), requests.items, request);
}

void DBusFileViewer::ask(const QString& method, const std::vector<std::filesystem::path>& items,
                         std::shared_ptr<Request> request) {
    QStringList uris;
    for (const auto& item : items)
        uris << QUrl::fromLocalFile(QString::fromStdString(item.string())).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [watcher, first = items.front(), openFolder = openFolder_, request = std::move(request)] {
            watcher->deleteLater();
            const QDBusPendingReply<> reply = *watcher;
            if (!reply.isError()) {
                request->callEnded(true);
                return;
            }
            const std::string why =
                (reply.error().name() + QStringLiteral(": ") + reply.error().message()).toStdString();
            const QUrl folder = folderToOpen(first);
            openFolder(folder, [first, why, folder, request](OpenFailure failure) {
                const Logger logger("FileViewer");
                const std::string path = folder.toLocalFile().toStdString();
                if (!failure) {
                    logger.info("No file manager showed %{public}s (%{public}s); opened %{public}s instead",
                                first.string(), why, path);
                } else {
                    logger.error("Couldn't show %{public}s: no file manager answered (%{public}s) and nothing opens "
                                 "%{public}s (%{public}s)",
                                 first.string(), why, path, failure->toStdString());
                }
                request->callEnded(!failure);
            });
        });
}

}  // namespace nookery
