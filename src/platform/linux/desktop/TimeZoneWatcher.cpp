#include "platform/linux/desktop/TimeZoneWatcher.h"

#include "foundation/Logger.h"
#include "platform/linux/desktop/SystemEventWatchers.h"
#include "platform/SystemEvents.h"

#include <QFileSystemWatcher>
#include <QTimer>

#include <unicode/timezone.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

namespace nookery {

namespace {

const char* const kZoneFiles[] = {"localtime", "timezone"};

// How long the zone files must stay unchanged before they are looked at.
constexpr int kSettleMilliseconds = 100;

// A zone file is a few kilobytes; anything past this is not a zone file and is not read.
constexpr std::streamsize kReadLimit = 1 << 20;

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "\x01missing";
    std::string text(static_cast<size_t>(kReadLimit), '\0');
    file.read(text.data(), kReadLimit);
    text.resize(static_cast<size_t>(file.gcount()));
    return text;
}

QString qPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

TimeZoneWatcher::TimeZoneWatcher(std::shared_ptr<SystemEvents> events, std::filesystem::path root, QObject* parent)
    : QObject(parent), events_(std::move(events)), folder_(std::move(root) / "etc") {
    watcher_ = new QFileSystemWatcher(this);
    // The file is usually replaced as a whole (a new link renamed over the old one), which a watch on the file
    // alone does not see: the folder is watched for that, the files for changes made in place.
    if (!watcher_->addPath(qPath(folder_))) {
        systemEventsLogger().error("Time-zone changes are not reported: %{public}s cannot be watched", folder_.string());
        return;
    }
    watchFiles();
    fingerprint_ = fingerprint();
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMilliseconds);
    connect(settle_, &QTimer::timeout, this, &TimeZoneWatcher::check);
    const auto changed = [this] { settle_->start(); };
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
}

TimeZoneWatcher::~TimeZoneWatcher() = default;

bool TimeZoneWatcher::isWatching() const { return !watcher_->directories().isEmpty(); }

void TimeZoneWatcher::reloadProcessTimeZone() {
    ::tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
}

void TimeZoneWatcher::watchFiles() {
    // A watch on a link follows it to the zone it names, so a replaced link needs a new watch; one on a file that
    // has gone has been dropped already.
    const QStringList watched = watcher_->files();
    if (!watched.isEmpty()) watcher_->removePaths(watched);
    for (const char* name : kZoneFiles) {
        std::error_code ec;
        if (std::filesystem::exists(folder_ / name, ec)) watcher_->addPath(qPath(folder_ / name));
    }
}

std::string TimeZoneWatcher::fingerprint() const {
    std::string print;
    for (const char* name : kZoneFiles) {
        const auto path = folder_ / name;
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(path, ec);
        print += ec ? std::string() : target.string();
        print += '\0';
        print += contentsOf(path);
        print += '\0';
    }
    return print;
}

void TimeZoneWatcher::check() {
    // Watched again before reading, so a change made while this runs is seen by the next check.
    watchFiles();
    std::string now = fingerprint();
    // Anything else in the folder may change too; only a change of what names the zone is reported.
    if (now != fingerprint_) {
        fingerprint_ = std::move(now);
        reloadProcessTimeZone();
        systemEventsLogger().info("The time zone changed");
        events_->timeZoneDidChange.send();
    }
    emit checked();
}

}  // namespace nookery
