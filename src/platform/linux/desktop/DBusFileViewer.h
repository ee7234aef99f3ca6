#pragma once

#include "platform/FileViewer.h"

#include <QDBusConnection>
#include <QUrl>

#include <functional>

namespace nookery {

// The file manager of a freedesktop session, asked over D-Bus to show the items (FileManagerRequests: a hidden
// folder opened itself, anything else selected in its folder) and its reply checked. When no file manager answers,
// the folder is opened with the desktop's default handler instead (the first item when it is a folder, else the
// folder that holds it); when that fails too, the log says so with the bus's error. Runs on the thread it is called on,
// which has an event loop (the main thread).
class DBusFileViewer final : public FileViewer {
public:
    // Opens a folder with the desktop's default handler; false when nothing could.
    using OpenFolder = std::function<bool(const QUrl& folder)>;

    // `openFolder` is QDesktopServices::openUrl unless given.
    explicit DBusFileViewer(QDBusConnection bus, OpenFolder openFolder = {});

    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) override;

private:
    // One call of the FileManager1 interface for the items, with the fallback when nobody answers.
    void ask(const QString& method, const std::vector<std::filesystem::path>& items);

    QDBusConnection bus_;
    OpenFolder openFolder_;
};

}  // namespace nookery
