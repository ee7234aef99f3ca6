#include "platform/linux/LinuxFileViewer.h"

#include "foundation/Executor.h"
#include "foundation/Logger.h"
#include "platform/ProcessPort.h"

#include <string>
#include <system_error>
#include <utility>

namespace nookery {

namespace {

// The "file" URI of an absolute path. Every byte but the unreserved characters and "/" is escaped, commas
// included, since dbus-send separates the elements of an array with them.
std::string fileURI(const std::filesystem::path& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path.native()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri;
}

}  // namespace

FileManagerRequests FileManagerRequests::forItems(const std::vector<std::filesystem::path>& items) {
    FileManagerRequests requests;
    for (const auto& item : items) {
        std::error_code error;
        const bool hiddenFolder = item.filename().native().starts_with('.') && std::filesystem::is_directory(item, error);
        (hiddenFolder ? requests.folders : requests.items).push_back(item);
    }
    return requests;
}

LinuxFileViewer::LinuxFileViewer(std::shared_ptr<ProcessPort> processPort, Queue& queue, RunLoop& main)
    : processPort_(std::move(processPort)), queue_(queue), main_(main) {}

void LinuxFileViewer::activateFileViewerSelecting(const std::vector<std::filesystem::path>& items, Outcome shown) {
    const FileManagerRequests requests = FileManagerRequests::forItems(items);
    std::vector<std::pair<std::string, std::vector<std::filesystem::path>>> calls;
    if (!requests.folders.empty()) calls.emplace_back("ShowFolders", requests.folders);
    if (!requests.items.empty()) calls.emplace_back("ShowItems", requests.items);
    queue_.post([port = processPort_, calls = std::move(calls), &main = main_, shown = std::move(shown)]() mutable {
        const Logger logger("FileViewer");
        bool allShown = true;
        for (const auto& [method, paths] : calls) {
            std::string uris = "array:string:";
            for (size_t i = 0; i < paths.size(); ++i) {
                if (i > 0) uris += ',';
                uris += fileURI(paths[i]);
            }
            const auto asked = port->run("/usr/bin/dbus-send",
                                         {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                          "--type=method_call", "/org/freedesktop/FileManager1",
                                          "org.freedesktop.FileManager1." + method, uris, "string:"});
            if (asked.ok() && asked.value() == 0) continue;
            const auto opened = port->run("/usr/bin/xdg-open", {paths.front().string()});
            if (opened.ok() && opened.value() == 0) continue;
            logger.error("Couldn't show %{public}s in a file manager", paths.front().string());
            allShown = false;
        }
        if (shown) main.post([shown = std::move(shown), allShown] { shown(allShown); });
    });
}

}  // namespace nookery
