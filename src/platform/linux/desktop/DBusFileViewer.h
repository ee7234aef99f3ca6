#pragma once

#include "platform/FileViewer.h"

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace nookery {

// The file manager of a freedesktop session, asked over D-Bus to show the items (FileManagerRequests: a hidden
// folder opened itself, anything else selected in its folder) and its reply checked. When no file manager answers,
// the folder is opened with the desktop's default handler instead (the first item when it is a folder, else the
// folder that holds it), and the handler's outcome is awaited; when that fails too, the log says so with the bus's
// error and the handler's, naming the folder. Runs on the thread it is called on, which has an event loop (the main
// thread), and never blocks it.
class DBusFileViewer final : public FileViewer {
public:
    // Why a folder could not be opened; none when it was.
    using OpenFailure = std::optional<QString>;
    // Opens a folder with the desktop's default handler and tells `done`, on the calling thread, once it is known
    // whether the folder was opened.
    using OpenFolder = std::function<void(const QUrl& folder, std::function<void(OpenFailure)> done)>;

    // `openFolder` runs xdg-open and waits for its exit status, unless given.
    explicit DBusFileViewer(QDBusConnection bus, OpenFolder openFolder = {});

    // xdg-open on `folder`, its exit status awaited without blocking the thread's event loop.
    static void openWithXdgOpen(const QUrl& folder, std::function<void(OpenFailure)> done);

    using FileViewer::activateFileViewerSelecting;
    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& items, Outcome shown) override;

private:
    struct Request;
    // One call of the FileManager1 interface for the items, with the fallback when nobody answers; tells `request`
    // whether the items were shown.
    void ask(const QString& method, const std::vector<std::filesystem::path>& items, std::shared_ptr<Request> request);

    QDBusConnection bus_;
    OpenFolder openFolder_;
};

}  // namespace nookery
