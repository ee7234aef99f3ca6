#pragma once

#include <QObject>

#include <filesystem>
#include <memory>
#include <string>

class QFileSystemWatcher;
class QTimer;

namespace nookery {

struct SystemEvents;

// Sends `timeZoneDidChange` when the machine's zone file changes: `<root>/etc/localtime` (usually a symbolic link
// into the zone database, replaced as a whole) or `<root>/etc/timezone` (the zone's name, where the system keeps
// one). Before sending, the process takes up the new zone (reloadProcessTimeZone). A burst of changes (a file
// truncated then written, the name and the link changed together) is looked at once, when it has settled. Lives
// on the main thread, which is where the event is sent.
class TimeZoneWatcher final : public QObject {
    Q_OBJECT
public:
    // Watches the zone files under `root` (the program passes "/").
    TimeZoneWatcher(std::shared_ptr<SystemEvents> events, std::filesystem::path root, QObject* parent = nullptr);
    ~TimeZoneWatcher() override;

    // Makes the process read its time zone again: the C library's (tzset) and ICU's default zone, both from the
    // TZ environment variable when it is set and from the system's zone file otherwise.
    static void reloadProcessTimeZone();

    // Whether the folder of the zone files is watched.
    bool isWatching() const;
    const std::filesystem::path& folder() const { return folder_; }

signals:
    // After each look at the zone files, whether or not they had changed.
    void checked();

private:
    void check();
    void watchFiles();
    // What names the zone: the link's target and the contents of both files.
    std::string fingerprint() const;

    std::shared_ptr<SystemEvents> events_;
    std::filesystem::path folder_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* settle_ = nullptr;
    std::string fingerprint_;
};

}  // namespace nookery
