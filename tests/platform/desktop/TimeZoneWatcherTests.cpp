/*
 * Checks that TimeZoneWatcher notices changes to the zone files under a root folder, brings the
 * process's own zone up to date and then sends timeZoneDidChange. The fixture builds a small root
 * whose etc/localtime links into a private zone database, and its subscriber records how often, on
 * which thread and with which ICU zone the event arrives. The file changes only trigger the
 * watcher; the zone the process ends up with comes from TZ, so a test that checks the zone sets TZ
 * before it touches the files.
 */
#include "platform/SystemEvents.h"
#include "platform/linux/desktop/TimeZoneWatcher.h"

#include "foundation/Logger.h"
#include "support/Eventually.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nookery::test {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and truncates an existing file rather than replacing it, so a
// watched file is rewritten in place. A path that is a symbolic link is followed, and its target
// is what gets written.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// ICU caches its default zone, so this shows what the process has taken up so far, not what TZ
// says at the moment. createDefault hands over a copy that the caller must delete, hence the
// unique_ptr.
std::string icuDefaultZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

// A root with etc/localtime linked into its own small zone database. The process's zone comes from TZ, which the
// test sets and puts back; the machine's own zone files are never touched.
class TimeZoneWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // TZ has to be saved before setZone overwrites it; an empty optional records that it was
        // unset, so TearDown can unset it again.
        if (const char* tz = std::getenv("TZ")) savedTZ = tz;
        setZone("UTC");
        // Starts each test from UTC, a zone no test switches to, so a later Tokyo or Berlin can
        // only come from a reload.
        TimeZoneWatcher::reloadProcessTimeZone();
        write(zones / "Europe/Berlin", "TZif Berlin");
        write(zones / "Asia/Tokyo", "TZif Tokyo");
        fs::create_directories(etc);
        fs::create_symlink(zones / "Europe/Berlin", etc / "localtime");
    }
    void TearDown() override {
        if (savedTZ) setenv("TZ", savedTZ->c_str(), 1);
        else unsetenv("TZ");
        // Restoring the variable is not enough: the zone already loaded in the process would carry
        // over into the next test.
        TimeZoneWatcher::reloadProcessTimeZone();
    }

    void setZone(const char* zone) { setenv("TZ", zone, 1); }
    void startWatching() {
        watcher = std::make_unique<TimeZoneWatcher>(events, root);
        subscription = events->timeZoneDidChange.subscribe([this] {
            ++changes;
            // Once false this stays false, so a single event on another thread is still visible at
            // the end of the test.
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
            zoneSeen = icuDefaultZone();
        });
    }
    // Replaces the link as a whole, as the system's tools do: a new link renamed over the old one.
    void relink(const fs::path& target) {
        // Renaming swaps the link in one step, so localtime is never missing in between, as it
        // would be with a remove followed by a create.
        fs::create_symlink(target, etc / "localtime.new");
        fs::rename(etc / "localtime.new", etc / "localtime");
    }
    bool waitForChanges(int count) { return eventually([&] { return changes >= count; }); }

    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    fs::path etc = root / "etc";
    fs::path zones = root / "usr/share/zoneinfo";
    std::optional<std::string> savedTZ;
    std::shared_ptr<SystemEvents> events = std::make_shared<SystemEvents>();
    std::unique_ptr<TimeZoneWatcher> watcher;
    Subscription subscription;
    int changes = 0;
    bool onMainThread = true;
    std::string zoneSeen;
    LogCapture log;
};

TEST_F(TimeZoneWatcherTest, AReplacedLinkMakesTheProcessTakeUpTheZoneBeforeTheEventIsSent) {
    startWatching();
    ASSERT_TRUE(watcher->isWatching());
    // Set first, because the watcher may reload the zone as soon as it sees the new link, and it
    // would then still find UTC.
    setZone("Asia/Tokyo");
    relink(zones / "Asia/Tokyo");
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(zoneSeen, "Asia/Tokyo");  // ICU's default zone, as the subscribers see it
    EXPECT_STREQ(tzname[0], "JST");     // the C library's
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(log.contains("The time zone changed"));

    // The new link is watched as the old one was: back again.
    setZone("Europe/Berlin");
    relink(zones / "Europe/Berlin");
    ASSERT_TRUE(waitForChanges(2));
    EXPECT_EQ(zoneSeen, "Europe/Berlin");
}

TEST_F(TimeZoneWatcherTest, EachWayTheZoneFilesChangeIsReported) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The cases run in this order on the same folder and build on each other. The second turns
    // localtime from a link into a regular file, which the third rewrites; the sixth removes it,
    // and the seventh needs it gone to put a link back.
    const Case cases[] = {
        {"the zone the link names rewritten in place",
         [this] { write(zones / "Europe/Berlin", "TZif Berlin, new rules"); }},
        {"a copied zone file in place of the link",
         [this] {
             write(etc / "localtime.new", "TZif Tokyo");
             fs::rename(etc / "localtime.new", etc / "localtime");
         }},
        {"the copied file rewritten in place", [this] { write(etc / "localtime", "TZif Oslo"); }},
        {"the zone's name written beside it", [this] { write(etc / "timezone", "Europe/Oslo\n"); }},
        {"the zone's name changed", [this] { write(etc / "timezone", "Asia/Tokyo\n"); }},
        {"the zone file removed", [this] { fs::remove(etc / "localtime"); }},
        {"a zone file put back", [this] { relink(zones / "Asia/Tokyo"); }},
    };
    startWatching();
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ++expected;
        ASSERT_TRUE(waitForChanges(expected));
        // The wait accepts any count from the expected one upwards, so this catches a change that
        // was reported twice by then.
        EXPECT_EQ(changes, expected);
    }
}

TEST_F(TimeZoneWatcherTest, OtherFilesOfTheFolderChangingAreNotAZoneChange) {
    startWatching();
    // The checked signal tells the test that the watcher has looked, even when it found nothing
    // new. Without it, zero changes could just mean that the watcher had not run yet.
    QSignalSpy checks(watcher.get(), &TimeZoneWatcher::checked);
    write(etc / "hostname", "nook\n");
    ASSERT_TRUE(eventually([&] { return checks.count() >= 1; }));
    EXPECT_EQ(changes, 0);
    // The same link put back as a whole names the same zone.
    relink(zones / "Europe/Berlin");
    ASSERT_TRUE(eventually([&] { return checks.count() >= 2; }));
    EXPECT_EQ(changes, 0);

    // A real change at the end shows that the watcher was still working while it stayed silent,
    // and the total of 1 that the earlier steps added nothing.
    relink(zones / "Asia/Tokyo");
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(changes, 1);
}

TEST_F(TimeZoneWatcherTest, ARootWithoutTheFolderIsNotWatchedAndSaysSo) {
    // Built directly instead of through startWatching, since no event is expected. The watcher
    // looks for etc below the root it is given, which is why the logged path ends in
    // nothing-here/etc.
    watcher = std::make_unique<TimeZoneWatcher>(events, root / "nothing-here");
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_TRUE(log.contains("Time-zone changes are not reported: " + (root / "nothing-here/etc").string() +
                             " cannot be watched"));
}

}  // namespace
}  // namespace nookery::test
