/*
 * Tests the file helpers on a real temporary folder: moving without replacing, setting a file
 * aside, atomic writes and the sweep of what they leave, and reading and listing. The helpers
 * report failure as a result with an errno code, so the tests check the code and often also that
 * the entries on disk are unchanged. The standard filesystem library prepares the entries, but
 * their text is read back through readFile, so a failure there shows up in other tests too.
 */
#include "foundation/FileSystem.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nookery::fs {
namespace {

namespace stdfs = std::filesystem;

class FileSystemTest : public ::testing::Test {
protected:
    // A folder inside the temporary home, so a test can list all of it and still keep files
    // outside it, such as outside.txt in the root.
    stdfs::path dir() const { return home_.root() / "work"; }
    void SetUp() override { stdfs::create_directories(dir()); }

    static void put(const stdfs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // A failed read returns its message in angle brackets, so a comparison fails and shows the
    // cause at the same time.
    static std::string contentOf(const stdfs::path& p) {
        auto r = readFile(p);
        return r.ok() ? r.value() : "<" + r.error().message + ">";
    }
    // Masks off the file type bits and keeps the permission, setuid, setgid and sticky bits; stat
    // follows links, so a link gives the mode of its target.
    static mode_t permissionsOf(const stdfs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    test::TempHome home_;
};

TEST_F(FileSystemTest, MoveNoReplaceMovesToAFreeName) {
    put(dir() / "a.txt", "A");
    stdfs::create_directories(dir() / "folder" / "inner");
    ASSERT_TRUE(moveNoReplace(dir() / "a.txt", dir() / "b.txt").ok());
    EXPECT_FALSE(entryExists(dir() / "a.txt"));
    EXPECT_EQ(contentOf(dir() / "b.txt"), "A");
    ASSERT_TRUE(moveNoReplace(dir() / "folder", dir() / "moved").ok());
    EXPECT_TRUE(stdfs::is_directory(dir() / "moved" / "inner"));
}

// A taken name is anything that stands at the path, even a link pointing nowhere, which a check
// that follows links would call free.
TEST_F(FileSystemTest, MoveNoReplaceRefusesEveryTakenNameAndLeavesBothInPlace) {
    struct Case {
        const char* name;
        void (*makeTarget)(const stdfs::path&);
    };
    const Case cases[] = {
        {"file", [](const stdfs::path& t) { put(t, "TARGET"); }},
        {"empty folder", [](const stdfs::path& t) { stdfs::create_directory(t); }},
        {"dangling link", [](const stdfs::path& t) { stdfs::create_symlink(t.parent_path() / "nowhere", t); }},
        {"link to a file", [](const stdfs::path& t) {
             put(t.parent_path() / "real", "REAL");
             stdfs::create_symlink(t.parent_path() / "real", t);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const stdfs::path from = dir() / "source.txt";
        const stdfs::path to = dir() / "target";
        put(from, "SOURCE");
        c.makeTarget(to);
        // symlink_status looks at the link itself. If a move had replaced a link, the type would
        // change from symlink to regular.
        const auto targetStatus = stdfs::symlink_status(to).type();

        auto moved = moveNoReplace(from, to);
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().code, EEXIST);
        EXPECT_NE(moved.error().message.find("source.txt"), std::string::npos);
        EXPECT_EQ(contentOf(from), "SOURCE");
        EXPECT_EQ(stdfs::symlink_status(to).type(), targetStatus);
        if (targetStatus == stdfs::file_type::regular) {
            EXPECT_EQ(contentOf(to), "TARGET");
        }

        // The refused move leaves both names in place, and making the next target under a taken
        // name could fail, so each case starts with an empty folder.
        stdfs::remove_all(dir());
        stdfs::create_directories(dir());
    }
}

TEST_F(FileSystemTest, MoveNoReplaceReportsAMissingSource) {
    auto moved = moveNoReplace(dir() / "missing", dir() / "target");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, ENOENT);
    EXPECT_FALSE(entryExists(dir() / "target"));
}

TEST_F(FileSystemTest, KeepAsideTakesTheNextFreeStampedNameAndNeverReplaces) {
    // 2026-12-16 10:24:55.9 UTC: the stamp is to the second, in UTC.
    const Date now = Date::from1970(1797416695.9);
    // The .9 is cut off, not rounded: the stamp ends in 55, not 56.
    EXPECT_EQ(fileNameStamp(now), "20261216T102455Z");
    const stdfs::path file = dir() / "data.json";
    const stdfs::path first = dir() / "data.json.unreadable-20261216T102455Z";

    put(file, "one");
    auto kept = keepAside(file, "unreadable", now);
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    EXPECT_EQ(kept.value(), first);
    EXPECT_FALSE(entryExists(file));

    put(file, "two");
    // The same time gives the same stamp, so the name is taken and -1 is added.
    kept = keepAside(file, "unreadable", now);
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    EXPECT_EQ(kept.value(), stdfs::path(first.string() + "-1"));
    EXPECT_EQ(contentOf(first), "one");
    EXPECT_EQ(contentOf(first.string() + "-1"), "two");

    kept = keepAside(file, "unreadable", now);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value(), std::nullopt) << "a file already gone has nothing to keep";

    put(file, "three");
    // The plain stamped name and -1 are taken already; with -2 to -99 filled in, 100 names are
    // used up. The call then gives up and leaves the file where it was.
    for (int i = 2; i < 100; ++i) put(first.string() + "-" + std::to_string(i), "taken");
    kept = keepAside(file, "unreadable", now);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().code, EEXIST);
    EXPECT_EQ(contentOf(file), "three");
}

TEST_F(FileSystemTest, RemoveEmptyDirectoryRemovesOnlyAnEmptyFolder) {
    stdfs::create_directories(dir() / "empty");
    ASSERT_TRUE(removeEmptyDirectory(dir() / "empty").ok());
    EXPECT_FALSE(entryExists(dir() / "empty"));

    // A hidden file counts as content like a visible one.
    for (const char* entry : {".hidden", "visible.txt"}) {
        SCOPED_TRACE(entry);
        stdfs::create_directories(dir() / "full");
        put(dir() / "full" / entry, "x");
        auto removed = removeEmptyDirectory(dir() / "full");
        ASSERT_FALSE(removed.ok());
        EXPECT_EQ(removed.error().code, ENOTEMPTY);
        EXPECT_EQ(contentOf(dir() / "full" / entry), "x");
        stdfs::remove_all(dir() / "full");
    }

    // A link to an empty folder is not followed: neither the link nor the folder goes.
    stdfs::create_directories(dir() / "target");
    stdfs::create_directory_symlink(dir() / "target", dir() / "link");
    EXPECT_FALSE(removeEmptyDirectory(dir() / "link").ok());
    EXPECT_TRUE(stdfs::is_directory(dir() / "target"));
    EXPECT_TRUE(stdfs::is_symlink(dir() / "link"));
}

TEST_F(FileSystemTest, EntryExistsCountsADanglingLink) {
    put(dir() / "file", "x");
    stdfs::create_directories(dir() / "folder");
    stdfs::create_symlink(dir() / "gone", dir() / "dangling");
    EXPECT_TRUE(entryExists(dir() / "file"));
    EXPECT_TRUE(entryExists(dir() / "folder"));
    EXPECT_TRUE(entryExists(dir() / "dangling"));
    EXPECT_FALSE(entryExists(dir() / "gone"));
    // A path below a plain file cannot exist, and the answer is simply no rather than an error.
    EXPECT_FALSE(entryExists(dir() / "file" / "below a file"));
}

TEST_F(FileSystemTest, AtomicWriteCreatesAndReplacesWithNoLeftovers) {
    const stdfs::path file = dir() / "data.json";
    ASSERT_TRUE(writeFileAtomically(file, "first").ok());
    EXPECT_EQ(contentOf(file), "first");
    EXPECT_EQ(permissionsOf(file), kFileMode);

    // The file goes from 5 to 300000 to 0 bytes, so a replacement that kept any tail of the longer
    // text would be seen.
    const std::string large(300000, 'z');
    ASSERT_TRUE(writeFileAtomically(file, large).ok());
    EXPECT_EQ(contentOf(file), large);
    ASSERT_TRUE(writeFileAtomically(file, "").ok());
    EXPECT_EQ(contentOf(file), "");

    // A mode a person chose survives the replacement.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(writeFileAtomically(file, "third").ok());
    EXPECT_EQ(contentOf(file), "third");
    EXPECT_EQ(permissionsOf(file), 0644u);

    // Only the file itself may remain: a temporary file left in this folder by any of the writes
    // would appear in the list.
    auto names = listDirectory(dir());
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(), std::vector<std::string>{"data.json"});
}

TEST_F(FileSystemTest, AtomicWriteFailsCleanlyWhenTheFolderIsMissingOrTheNameIsAFolder) {
    auto missing = writeFileAtomically(dir() / "no-such-folder" / "file", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);

    stdfs::create_directories(dir() / "taken" / "child");
    auto onFolder = writeFileAtomically(dir() / "taken", "x");
    ASSERT_FALSE(onFolder.ok());
    EXPECT_TRUE(stdfs::is_directory(dir() / "taken" / "child"));
    // The failed write must not leave a temporary file either, which would stand beside taken in
    // this list.
    auto names = listDirectory(dir());
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(), std::vector<std::string>{"taken"});
}

TEST_F(FileSystemTest, ReadFileRefusesFoldersAndOversizedFiles) {
    put(dir() / "ten", "0123456789");
    EXPECT_EQ(contentOf(dir() / "ten"), "0123456789");

    // The limit is one byte below the 10 in the file. The read fails instead of returning the
    // first 9.
    auto tooLarge = readFile(dir() / "ten", 9);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error().code, EFBIG);

    auto missing = readFile(dir() / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);

    auto folder = readFile(dir());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, EISDIR);

    // This device never reaches an end, so a reader that went on to the end of the file would not
    // come back.
    auto device = readFile("/dev/zero");
    EXPECT_FALSE(device.ok());
}

// In a folder others put things in, a name may stand for a link to a file elsewhere or for a FIFO whose open
// would wait for a writer: neither is read, and the answer comes at once; a plain file reads as readFile reads it.
TEST_F(FileSystemTest, ReadFileNoFollowReadsOnlyAFileStandingAtThePathItself) {
    put(dir() / "secret", "outside");
    put(dir() / "plain", "inside");
    stdfs::create_symlink(dir() / "secret", dir() / "link");
    stdfs::create_symlink(dir() / "missing", dir() / "dangling");
    // No one opens the other end, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0600), 0);
    stdfs::create_directories(dir() / "folder");

    auto plain = readFileNoFollow(dir() / "plain");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value(), "inside");
    EXPECT_GE(plain.value().capacity(), plain.value().size() + kReadPadding);
    EXPECT_EQ(readFileNoFollow(dir() / "plain", 5).error().code, EFBIG);
    EXPECT_EQ(contentOf(dir() / "link"), "outside") << "readFile itself still follows a link";

    // Both links give ELOOP, whether or not their target exists, so the link is refused for what
    // it is; ENOENT is left for a name with nothing there.
    const struct {
        const char* name;
        int code;
    } refused[] = {{"link", ELOOP}, {"dangling", ELOOP}, {"fifo", EINVAL}, {"folder", EISDIR}, {"missing", ENOENT}};
    for (const auto& c : refused) {
        auto read = readFileNoFollow(dir() / c.name);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().code, c.code) << c.name << ": " << read.error().message;
    }
    EXPECT_NE(readFileNoFollow(dir() / "link").error().message.find("symbolic link"), std::string::npos);
}

TEST_F(FileSystemTest, ReadFileLeavesRoomPastTheEndForTheParser) {
    // The padding is room in the string's capacity and not in its size, so the text stays exact.
    // Zero is included because an empty text needs the room as well.
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{100000}}) {
        put(dir() / "text", std::string(size, 'x'));
        auto read = readFile(dir() / "text");
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.value().size(), size);
        EXPECT_GE(read.value().capacity(), size + kReadPadding) << size;
    }
}

// An empty folder is a success with an empty list; a folder that cannot be listed is an error with
// a code.
TEST_F(FileSystemTest, ListDirectoryTellsEmptyFromFailed) {
    stdfs::create_directories(dir() / "empty");
    auto empty = listDirectory(dir() / "empty");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());

    put(dir() / "b", "");
    put(dir() / ".hidden", "");
    stdfs::create_symlink(dir() / "gone", dir() / "a-dangling-link");
    auto listed = listDirectory(dir());
    ASSERT_TRUE(listed.ok());
    // The names come sorted, with the dot before the letters, and include hidden files and
    // dangling links; empty is the folder made above.
    EXPECT_EQ(listed.value(), (std::vector<std::string>{".hidden", "a-dangling-link", "b", "empty"}));

    auto missing = listDirectory(dir() / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    auto notAFolder = listDirectory(dir() / "b");
    ASSERT_FALSE(notAFolder.ok());
    EXPECT_EQ(notAFolder.error().code, ENOTDIR);
}

TEST_F(FileSystemTest, CreateDirectoriesMakesTheWholePathPrivately) {
    const stdfs::path deep = dir() / "a" / "b" / "c";
    ASSERT_TRUE(createDirectories(deep).ok());
    EXPECT_TRUE(stdfs::is_directory(deep));
    // 0077 selects the bits for group and others; none may be set, even on a folder made on the
    // way to the last one.
    EXPECT_EQ(permissionsOf(dir() / "a") & 0077, 0u);
    EXPECT_TRUE(createDirectories(deep).ok());

    put(dir() / "file", "x");
    auto blocked = createDirectories(dir() / "file" / "sub");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().code, ENOTDIR);
    EXPECT_EQ(contentOf(dir() / "file"), "x");
}

TEST_F(FileSystemTest, LeftoversOfCutShortWritesAreRemovedAndNothingElse) {
    // A leftover named exactly as the writer names its temporary files.
    std::string made = (dir() / (std::string(kAtomicWritePrefix) + "XXXXXX")).string();
    // mkostemp replaces the six X's in place, so made holds the real name afterwards and has to be
    // a writable string.
    const int fd = ::mkostemp(made.data(), 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "half a save", 11), 11);
    ::close(fd);
    const std::string leftover = stdfs::path(made).filename().string();

    const stdfs::path outside = home_.root() / "outside.txt";
    put(outside, "not ours");
    // Names that miss the pattern of the prefix plus six letters or digits, so the sweep must pass
    // them by.
    const std::vector<std::string> kept = {
        ".nookery-write-abc",       // too short for the writer's names
        ".nookery-write-abcdefg",   // too long
        ".nookery-write-ab.cde",    // not letters and digits
        "nookery-write-abcdef",     // not hidden
        ".nookery-staging-abcdef",  // another prefix
        "NookeryData.json",
    };
    for (const std::string& name : kept) put(dir() / name, "keep");
    // A link with the writer's name is neither followed nor removed; a folder is neither removed nor entered.
    stdfs::create_symlink(outside, dir() / ".nookery-write-Link01");
    // The suffixes Link01, Gone01 and Dir001 each have six letters or digits, so these names fit
    // and only the kind of entry protects them.
    stdfs::create_symlink(home_.root() / "missing", dir() / ".nookery-write-Gone01");
    stdfs::create_directories(dir() / ".nookery-write-Dir001");
    put(dir() / ".nookery-write-Dir001" / ".nookery-write-Inner1", "keep");
    stdfs::create_directories(dir() / "sub");
    // This name would be removed in the folder itself; one level down it stays, as the sweep does
    // not go into subfolders.
    put(dir() / "sub" / ".nookery-write-Sub001", "keep");

    LogCapture logs;
    const Logger logger("FileSystemTest");
    auto removed = removeAtomicWriteLeftovers(dir(), logger);
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_EQ(removed.value(), std::vector<stdfs::path>{dir() / leftover});

    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".nookery-write-Dir001", ".nookery-write-Gone01", ".nookery-write-Link01", "sub"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listDirectory(dir()).value(), expected);
    EXPECT_EQ(contentOf(outside), "not ours");
    EXPECT_EQ(contentOf(dir() / ".nookery-write-Dir001" / ".nookery-write-Inner1"), "keep");
    EXPECT_EQ(contentOf(dir() / "sub" / ".nookery-write-Sub001"), "keep");
    std::vector<std::string> lines;
    // Keeps only the lines of this test's logger, as other code may log in the meantime.
    for (const LogEntry& entry : logs.entries())
        if (entry.category == "FileSystemTest") lines.push_back(entry.message);
    EXPECT_EQ(lines, std::vector<std::string>{"Removed " + (dir() / leftover).string() +
                                              " (11 bytes), left by a write that did not finish"});

    // A second sweep finds nothing; a folder that does not exist has nothing to remove.
    EXPECT_TRUE(removeAtomicWriteLeftovers(dir(), logger).value().empty());
    EXPECT_TRUE(removeAtomicWriteLeftovers(dir() / "missing", logger).value().empty());
    // A file where the folder should be cannot be searched.
    EXPECT_EQ(removeAtomicWriteLeftovers(dir() / "NookeryData.json", logger).error().code, ENOTDIR);
}

}  // namespace
}  // namespace nookery::fs
