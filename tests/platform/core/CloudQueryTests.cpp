// The simulated cloud container's query, writes and account events; file-name conditions; the Linux machine
// identity.

#include "platform/linux/LinuxPlatformIdentity.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimPlatformIdentity.h"
#include "platform/sim/VirtualExecutor.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace nookery {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;

// Every name in the container's Documents folder, hidden ones included, sorted.
std::vector<std::string> namesInDocumentsOf(const SimCloudContainer& cloud) {
    // The iterator returns dot files as well but promises no order, so the names are sorted to let
    // tests compare the whole list at once. A leftover temporary file would show up here.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(cloud.documentsFolder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Opens through links and gives an empty string for a file that can't be opened. Use it on regular
// files: opening a FIFO for reading would block until something writes to it.
std::string contentOfCloudTestFile(const stdfs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(CloudFileNameCondition, LikeTakesStarsAndQuestionMarksAndMindsLetterCase) {
    const CloudFileNameCondition backups{CloudFileNameCondition::Kind::like, "NookeryBackup-*.json"};
    EXPECT_TRUE(backups.matches("NookeryBackup-12b9377c.json"));
    // The star also takes an empty run of characters.
    EXPECT_TRUE(backups.matches("NookeryBackup-.json"));
    // Here the star has to take "a.json", leaving the second ".json" for the literal tail. A
    // matcher that settled for the first ".json" would wrongly refuse this name.
    EXPECT_TRUE(backups.matches("NookeryBackup-a.json.json"));
    EXPECT_FALSE(backups.matches("nookerybackup-12b9377c.json"));
    // The pattern must cover the whole name, so extra text after the end, or before the start as
    // in the next case, is a mismatch.
    EXPECT_FALSE(backups.matches("NookeryBackup-12b9377c.json.tmp"));
    EXPECT_FALSE(backups.matches("XNookeryBackup-1.json"));

    const CloudFileNameCondition one{CloudFileNameCondition::Kind::like, "a?c"};
    EXPECT_TRUE(one.matches("abc"));
    EXPECT_TRUE(one.matches("aéc")) << "one character, however many bytes";
    // A question mark needs exactly one character and, unlike the star, can't stand for nothing.
    EXPECT_FALSE(one.matches("ac"));

    // With equals the star is an ordinary character, so the condition matches a name that really
    // contains one.
    const CloudFileNameCondition exact{CloudFileNameCondition::Kind::equals, "Den*.json"};
    EXPECT_TRUE(exact.matches("Den*.json"));
    EXPECT_FALSE(exact.matches("DenHopperData.json"));
}

// Fixture with one query that is built but not started, and a log of what it announces. Member
// order matters: the container needs the temporary home first, and destruction runs backwards, so
// the subscriptions, whose callbacks write to events, go before events, and the query goes before
// the container and the executor it was given.
class SimCloudQueryTest : public ::testing::Test {
protected:
    test::TempHome home;
    VirtualExecutor executor;
    SimCloudContainer cloud{home.root() / "host"};
    std::unique_ptr<CloudMetadataQuery> query;
    std::vector<std::string> events;
    std::vector<Subscription> subscriptions;

    void SetUp() override {
        cloud.signIn();
        ASSERT_TRUE(cloud.containerURL());
        stdfs::create_directories(cloud.documentsFolder());
        // The two conditions are alternatives: a file is listed when its name meets either of
        // them.
        query = cloud.makeDocumentsQuery({{CloudFileNameCondition::Kind::like, "NookeryBackup-*.json"},
                                          {CloudFileNameCondition::Kind::equals, "DenHopperData.json"}},
                                         executor.main());
        subscriptions.push_back(query->didFinishGathering().subscribe([this] {
            EXPECT_TRUE(executor.main().isCurrent());
            events.push_back("gather");
        }));
        subscriptions.push_back(query->didUpdate().subscribe([this] { events.push_back("update"); }));
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // An item without a URL still takes a place in the list, so a test comparing names would
        // notice it instead of seeing a shorter list.
        for (const auto& item : query->results()) out.push_back(item.url ? item.url->filename().string() : "<none>");
        return out;
    }
};

TEST_F(SimCloudQueryTest, AnnouncesOnlyWhenToldAndNeverInsideStart) {
    // Three of these five files are wanted. Other.json meets neither condition, and the hidden one
    // starts with a dot where the pattern demands an N.
    cloud.putFile("Documents/NookeryBackup-1.json", "{}");
    cloud.putFile("Documents/NookeryBackup-2.json", "{}", /*downloaded=*/false);
    cloud.putFile("Documents/DenHopperData.json", "[]");
    cloud.putFile("Documents/Other.json", "{}");
    cloud.putFile("Documents/.NookeryBackup-hidden.json", "{}");

    cloud.deliverGather();
    executor.runUntilIdle();
    EXPECT_TRUE(events.empty()) << "not started";
    EXPECT_EQ(cloud.runningQueryCount(), 0u);

    ASSERT_TRUE(query->start());
    EXPECT_TRUE(query->isGathering());
    EXPECT_EQ(cloud.runningQueryCount(), 1u);
    // The update is delivered ahead of the gather on purpose: before the first result it must
    // leave no event, so one "gather" is all that appears once the executor runs.
    cloud.deliverUpdate();
    cloud.deliverGather();
    EXPECT_TRUE(events.empty()) << "announced on a later turn";
    executor.runUntilIdle();
    EXPECT_THAT(events, ElementsAre("gather")) << "no update before the first result";
    EXPECT_FALSE(query->isGathering());
    // Results come sorted by name, not in the order the files were put: DenHopperData.json was put
    // last of the three and stands first. The indexes 1 and 2 used below rely on this.
    EXPECT_THAT(names(), ElementsAre("DenHopperData.json", "NookeryBackup-1.json", "NookeryBackup-2.json"));

    auto results = query->results();
    EXPECT_EQ(results[1].url, cloud.documentsFolder() / "NookeryBackup-1.json");
    EXPECT_EQ(results[1].downloadingStatus, CloudDownloadStatus::current);
    EXPECT_EQ(results[2].downloadingStatus, CloudDownloadStatus::notDownloaded);
    EXPECT_TRUE(results[2].contentChangeDate);

    // Both changes happen while the query is running, but they are announced once, by the single
    // deliverUpdate below. The half second must survive the round trip, since the date is compared
    // for equality.
    cloud.setContentChangeDate("Documents/NookeryBackup-1.json", Date::fromReferenceDate(700000000.5));
    cloud.markOutdated("Documents/NookeryBackup-1.json");
    // The gathering is already over, so this second delivery adds no event and only the update is
    // logged.
    cloud.deliverGather();
    cloud.deliverUpdate();
    executor.runUntilIdle();
    EXPECT_THAT(events, ElementsAre("gather", "update"));
    // The variable still holds the list from before the update, so the results have to be fetched
    // again.
    results = query->results();
    EXPECT_EQ(results[1].downloadingStatus, CloudDownloadStatus::other);
    EXPECT_EQ(results[1].contentChangeDate, Date::fromReferenceDate(700000000.5));

    query->stop();
    cloud.deliverUpdate();
    executor.runUntilIdle();
    EXPECT_EQ(events.size(), 2u) << "nothing after stop";
    EXPECT_EQ(cloud.runningQueryCount(), 0u);
}

TEST_F(SimCloudQueryTest, HoldsItsResultsStillWhileUpdatesAreDisabled) {
    // Documents is empty at this point, and the gathering is announced all the same, with no
    // results.
    query->start();
    cloud.deliverGather();
    executor.runUntilIdle();
    query->disableUpdates();
    cloud.putFile("Documents/NookeryBackup-1.json", "{}");
    // This update falls in the disabled stretch. It is neither announced nor shown in the results,
    // yet it isn't lost: enabling brings it back as one "update" on a later turn.
    cloud.deliverUpdate();
    executor.runUntilIdle();
    EXPECT_THAT(events, ElementsAre("gather"));
    EXPECT_TRUE(names().empty());
    query->enableUpdates();
    EXPECT_THAT(events, ElementsAre("gather")) << "not inside enableUpdates";
    executor.runUntilIdle();
    EXPECT_THAT(events, ElementsAre("gather", "update"));
    EXPECT_THAT(names(), ElementsAre("NookeryBackup-1.json"));
}

TEST_F(SimCloudQueryTest, WithAutomaticDeliveryGathersByItselfAndNoticesChanges) {
    cloud.setAutomaticDelivery(true);
    query->start();
    executor.runUntilIdle();
    EXPECT_THAT(events, ElementsAre("gather"));
    // Time passes with the folder unchanged, so looking again must not by itself count as an
    // update.
    executor.advance(5);
    EXPECT_THAT(events, ElementsAre("gather")) << "nothing changed";
    ASSERT_TRUE(cloud.writeItem(cloud.documentsFolder() / "NookeryBackup-1.json", "{}", true));
    executor.advance(2);
    EXPECT_THAT(events, ElementsAre("gather", "update"));
    // The fixture still holds its subscriptions here, so they outlive the query they came from.
    // The count of zero shows that destroying the query also ends its polling, without a call to
    // stop.
    query.reset();
    EXPECT_EQ(executor.pendingTimerCount(), 0u) << "a destroyed query stops";
}

// A link, a FIFO or a folder under a backup's name is no document: it is never listed (so nobody reads through
// it), but its coming and going is a change of the folder that the automatic polling announces.
TEST_F(SimCloudQueryTest, ListsOnlyRegularFilesAndAnnouncesLinksComingAndGoing) {
    const stdfs::path outside = home.root() / "outside.json";
    std::ofstream(outside) << "{}";
    stdfs::create_symlink(outside, cloud.documentsFolder() / "NookeryBackup-link.json");
    // The FIFO carries a name the query wants. Code that opened it to read would hang, as it has
    // no writer.
    ASSERT_EQ(::mkfifo((cloud.documentsFolder() / "NookeryBackup-fifo.json").c_str(), 0600), 0);
    stdfs::create_directories(cloud.documentsFolder() / "NookeryBackup-folder.json");
    stdfs::create_directories(cloud.documentsFolder() / "linked");
    // This link leads to the home root, which holds NookeryBackup-beyond.json and also the host
    // folder the container was built on. A scan that followed it would list a file from outside
    // and could come round to itself.
    stdfs::create_directory_symlink(home.root(), cloud.documentsFolder() / "linked" / "elsewhere");
    std::ofstream(home.root() / "NookeryBackup-beyond.json") << "{}";
    cloud.putFile("Documents/NookeryBackup-1.json", "{}");

    cloud.setAutomaticDelivery(true);
    query->start();
    executor.runUntilIdle();
    EXPECT_THAT(events, ElementsAre("gather"));
    EXPECT_THAT(names(), ElementsAre("NookeryBackup-1.json")) << "no link, FIFO or folder, nothing behind a link";
    EXPECT_FALSE(cloud.downloadingStatus(cloud.documentsFolder() / "NookeryBackup-link.json"));

    stdfs::remove(cloud.documentsFolder() / "NookeryBackup-link.json");
    executor.advance(2);
    EXPECT_THAT(events, ElementsAre("gather", "update")) << "a link going is a change";
    // The new link bears the exact name of the second condition, so it is noticed as a change,
    // though the results stay as they were.
    stdfs::create_symlink(outside, cloud.documentsFolder() / "DenHopperData.json");
    executor.advance(2);
    EXPECT_THAT(events, ElementsAre("gather", "update", "update")) << "a link coming is one too";
    EXPECT_THAT(names(), ElementsAre("NookeryBackup-1.json"));
    std::ofstream(cloud.documentsFolder() / "Other.json") << "{}";
    executor.advance(2);
    EXPECT_EQ(events.size(), 3u) << "a name the query does not ask for changes nothing";
}

TEST(SimCloudContainer, AWriteNeverGoesThroughNorReplacesALinkOrASpecialFile) {
    test::TempHome home;
    SimCloudContainer cloud(home.root() / "host");
    cloud.signIn();
    stdfs::create_directories(cloud.documentsFolder());
    const stdfs::path outside = home.root() / "outside";
    std::ofstream(outside) << "untouched";
    const stdfs::path link = cloud.documentsFolder() / "link.json";
    const stdfs::path fifo = cloud.documentsFolder() / "fifo.json";
    stdfs::create_symlink(outside, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // With replacing allowed, the error tells the kind of obstacle: ELOOP for the link, EINVAL for
    // the FIFO. With replacing refused, both give EEXIST, because the name is taken whatever
    // stands there.
    for (const auto& [path, code] : {std::pair{link, ELOOP}, std::pair{fifo, EINVAL}}) {
        auto written = cloud.writeItem(path, "new", true);
        ASSERT_FALSE(written) << path;
        EXPECT_EQ(written.error().code, code) << written.error().message;
        EXPECT_EQ(cloud.writeItem(path, "new", false).error().code, EEXIST);
    }
    EXPECT_TRUE(stdfs::is_symlink(link)) << "the link is left as it was";
    EXPECT_EQ(stdfs::read_symlink(link), outside);
    EXPECT_TRUE(stdfs::is_fifo(fifo));
    // The link's target keeps its text, so nothing was written through the link either.
    EXPECT_EQ(contentOfCloudTestFile(outside), "untouched");
    EXPECT_THAT(namesInDocumentsOf(cloud), ElementsAre("fifo.json", "link.json")) << "no temporary file is left behind";
}

TEST(SimCloudContainer, AWatchedAccountFileCountsWhenItComesOrGoesByHand) {
    test::TempHome home;
    VirtualExecutor executor;
    SimCloudContainer cloud(home.root() / "host");
    int changes = 0;
    Subscription subscription = cloud.ubiquityIdentityDidChange.subscribe([&] {
        EXPECT_TRUE(executor.main().isCurrent());
        ++changes;
    });
    const stdfs::path account = home.root() / "host" / "iCloud" / "account";
    // No signIn is called in this test, so the folder is made by hand; an ofstream doesn't create
    // missing folders.
    stdfs::create_directories(account.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the next line runs.
    std::ofstream(account) << "before the watch";
    cloud.watchAccount(executor.main());
    executor.advance(2);
    EXPECT_EQ(changes, 0) << "what was there when the watch began is no change";

    stdfs::remove(account);
    // The looks fall at seconds 2, 4 and so on. The file goes just after the look at 2, so at
    // second 3 nothing is known yet, and one second later the change is counted.
    executor.advance(1);
    EXPECT_EQ(changes, 0) << "seen at the next look, two seconds apart";
    executor.advance(1);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(cloud.ubiquityIdentityToken());

    std::ofstream(account) << "";
    executor.advance(2);
    EXPECT_EQ(changes, 2) << "an empty file is an account";
    EXPECT_EQ(cloud.ubiquityIdentityToken(), "");
    std::ofstream(account) << "another name";
    // Four seconds cover two looks, and neither counts the new text as a change.
    executor.advance(4);
    EXPECT_EQ(changes, 2) << "only whether the file is there counts";

    // Signing out through the container announces at once, inside the call, with no turn of the
    // executor needed. The two looks that follow find the file gone but must treat that as already
    // told.
    cloud.signOut();
    EXPECT_EQ(changes, 3);
    executor.advance(4);
    EXPECT_EQ(changes, 3) << "a change made through the container is told once";
}

TEST(SimCloudContainer, WritesWholeFilesRefusesTakenNamesAndFailsWhenTold) {
    test::TempHome home;
    SimCloudContainer cloud(home.root() / "host");
    cloud.signIn();
    stdfs::create_directories(cloud.documentsFolder());
    const stdfs::path file = cloud.documentsFolder() / "a.json";

    // The file starts out as not downloaded, so the status checked below can only come from the
    // write.
    cloud.putFile("Documents/a.json", "old", /*downloaded=*/false);
    ASSERT_TRUE(cloud.writeItem(file, "one", true));
    EXPECT_EQ(cloud.downloadingStatus(file), CloudDownloadStatus::current) << "what was written here is newest";

    // The last argument says whether an existing file may be replaced. With false a taken name is
    // refused and the old content stays, while a free name, as for b.json below, is written
    // normally.
    auto refused = cloud.writeItem(file, "two", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(contentOfCloudTestFile(file), "one");
    EXPECT_TRUE(cloud.writeItem(cloud.documentsFolder() / "b.json", "two", false));

    cloud.setWriteError("The volume is full");
    auto failed = cloud.writeItem(file, "three", true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "The volume is full");
    // The set error is cleared first, so the refusal on the next line is due to the path and not
    // to the simulated failure.
    cloud.setWriteError(std::nullopt);
    EXPECT_FALSE(cloud.writeItem(home.root() / "outside.json", "x", true)) << "not an item of the container";

    EXPECT_THAT(namesInDocumentsOf(cloud), ElementsAre("a.json", "b.json")) << "no temporary file is left behind";
}

TEST(SimCloudContainer, AnnouncesAccountChangesOnly) {
    test::TempHome home;
    SimCloudContainer cloud(home.root() / "host");
    int changes = 0;
    Subscription subscription = cloud.ubiquityIdentityDidChange.subscribe([&] { ++changes; });
    // Nobody is signed in yet, so signing out changes nothing and is not announced.
    cloud.signOut();
    EXPECT_EQ(changes, 0);
    cloud.signIn("one");
    cloud.signIn("one");
    EXPECT_EQ(changes, 1);
    // Going straight from one account to another counts as one change, not as a sign-out plus a
    // sign-in: the count goes from 1 to 2 here and to 3 with the sign-out.
    cloud.signIn("two");
    cloud.signOut();
    EXPECT_EQ(changes, 3);
}

TEST(PlatformIdentity, TheMachineIDIsReadAsAnUppercaseUUIDOnce) {
    // The trailing newline is dropped, and the 32 digits are cut into groups of 8, 4, 4, 4 and 12
    // and put in capitals.
    EXPECT_EQ(LinuxPlatformIdentity::uuidFromMachineID("3d1219c7c4c5404aa2a48d1a8d1a8d1a\n"),
              "3D1219C7-C4C5-404A-A2A4-8D1A8D1A8D1A");
    EXPECT_EQ(LinuxPlatformIdentity::uuidFromMachineID("00000000000000000000000000000000"),
              "00000000-0000-0000-0000-000000000000");
    // Refused are an empty text, a word, 31 digits, 32 characters ending in a g, and an ID that
    // already has its hyphens.
    for (const char* bad : {"", "uninitialized\n", "3d1219c7c4c5404aa2a48d1a8d1a8d1", "3d1219c7c4c5404aa2a48d1a8d1a8d1g",
                            "3d1219c7-c4c5-404a-a2a4-8d1a8d1a8d1a"})
        EXPECT_FALSE(LinuxPlatformIdentity::uuidFromMachineID(bad)) << bad;

    test::TempHome home;
    const stdfs::path file = home.root() / "machine-id";
    std::ofstream(file) << "0123456789abcdef0123456789ABCDEF\n";
    LinuxPlatformIdentity identity(file);
    EXPECT_EQ(identity.platformUUID(), "01234567-89AB-CDEF-0123-456789ABCDEF");
    // The file now holds another valid ID, but the same object must go on giving the one it read
    // first.
    std::ofstream(file) << "ffffffffffffffffffffffffffffffff\n";
    EXPECT_EQ(identity.platformUUID(), "01234567-89AB-CDEF-0123-456789ABCDEF") << "kept for the life of the process";
    // A file that can't be read gives no UUID rather than a made-up one.
    EXPECT_FALSE(LinuxPlatformIdentity(home.root() / "missing").platformUUID());

    SimPlatformIdentity sim(home.root() / "host");
    // The simulated identity has no UUID until a test sets one, and setting nullopt takes it away
    // again.
    EXPECT_FALSE(sim.platformUUID());
    sim.setPlatformUUID("00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(sim.platformUUID(), "00000000-0000-0000-0000-000000000000");
    sim.setPlatformUUID(std::nullopt);
    EXPECT_FALSE(sim.platformUUID());
}

}  // namespace
}  // namespace nookery
