/*
 * Checks both directions between the Dock's archived tile list and the program's view of it. Bytes
 * go through decode or decodeArchive to a tile list, from which entries keeps the tiles that
 * AppEntry::fromTile accepts; encode turns a list back into bytes, and tile builds a new
 * application tile from a URL. Input comes from fixture files, from archives made in place and
 * from small bundles in a temporary home. The two decoders differ on an empty buffer: decode gives
 * an empty list, decodeArchive a failure with a reason.
 */
#include "engine/DockPersistentApps.h"

#include "foundation/KeyedArchive.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace nookery {

namespace {

namespace DPA = DockPersistentApps;
using plist::Value;

// A missing file is recorded as a test failure and gives an empty vector, so the calling test
// carries on. Binary mode keeps the archive's bytes as they are.
std::vector<uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(NOOKERY_FIXTURES_DIR) + "/keyed-archive/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// EXPECT_TRUE is used because gtest's ASSERT macros return without a value, which a function
// returning bytes cannot do.
std::vector<uint8_t> archiveOf(const Value& root) {
    auto bytes = archivedData(root);
    EXPECT_TRUE(bytes);
    return *bytes;
}

// Walks tile-data, file-data and _CFURLString. The tile must have the first two, since the lookups
// are followed unchecked; a location that is not text gives null. The result points into the tile,
// so the tile must outlive it.
const std::string* urlStringOf(const DPA::Tile& tile) {
    return tile.at("tile-data").find("file-data")->find("_CFURLString")->getIf<std::string>();
}

}  // namespace

TEST(DockPersistentAppsTest, AllowsTheSevenArchiveClassesInOrder) {
    const std::vector<std::string> expected{"NSArray", "NSDictionary", "NSString", "NSNumber",
                                            "NSData",  "NSDate",       "NSURL"};
    EXPECT_EQ(DPA::allowedClasses(), expected);
    // Equal addresses show that the list is one shared object, not a new vector for each call.
    EXPECT_EQ(&DPA::allowedClasses(), &DPA::allowedClasses());
}

TEST(DockPersistentAppsTest, AnEmptyBufferIsAnEmptyListAndNonListsAreNothing) {
    EXPECT_EQ(DPA::decode({}), DPA::TileList{});
    EXPECT_TRUE(DPA::entries({}).empty());

    // The reason tells how far reading got: notAnArchive when the bytes are no keyed archive,
    // noRootObject when the root is null, cyclic or of a class outside the allowed list, and
    // notATileList when a root was read but is not an array of dictionaries.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        DPA::DecodeFailure::Reason reason;
    } cases[] = {
        {"not a keyed archive", {'j', 'u', 'n', 'k'}, DPA::DecodeFailure::Reason::notAnArchive},
        {"an empty buffer is not an archive either", {}, DPA::DecodeFailure::Reason::notAnArchive},
        {"a null root", fixture("seeds/null-root"), DPA::DecodeFailure::Reason::noRootObject},
        {"a cycle", fixture("seeds/cycle"), DPA::DecodeFailure::Reason::noRootObject},
        {"a class that is not allowed", fixture("seeds/wrong-class"), DPA::DecodeFailure::Reason::noRootObject},
        {"an array of texts", fixture("seeds/root-of-texts"), DPA::DecodeFailure::Reason::notATileList},
        {"a dictionary", archiveOf(Value(plist::Dictionary{{"a", Value(1)}})), DPA::DecodeFailure::Reason::notATileList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = DPA::decodeArchive(c.bytes);
        EXPECT_FALSE(outcome.tiles);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->reason, c.reason);
        EXPECT_FALSE(outcome.failure->error.message.empty());
        // The empty buffer is left out here because decode takes it as an empty list, as checked
        // at the top of this test.
        if (!c.bytes.empty()) {
            EXPECT_FALSE(DPA::decode(c.bytes));
            EXPECT_TRUE(DPA::entries(c.bytes).empty());
        }
    }
}

TEST(DockPersistentAppsTest, ListsTheApplicationTilesOfAMacLayout) {
    const auto bytes = fixture("dock-tiles-mac.bplist");
    auto tiles = DPA::decode(bytes);
    ASSERT_TRUE(tiles);
    ASSERT_EQ(tiles->size(), 5u);
    // Safari, Notes, a spacer, a file tile whose location is not a URL, Word.
    EXPECT_EQ(DPA::fileTileIndices(*tiles), (std::vector<size_t>{0, 1, 3, 4}));

    auto entries = DPA::entries(bytes);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, "file:///Applications/Safari.app/");
    EXPECT_EQ(entries[0].label, "Safari");
    EXPECT_EQ(entries[0].bundleID, "com.apple.Safari");
    EXPECT_EQ(entries[0].url.absoluteString(), "file:///Applications/Safari.app/");
    EXPECT_EQ(entries[1].label, "Notes");  // kept by the Dock as a mutable text
    // Without a label, the URL's last component without its extension.
    EXPECT_EQ(entries[2].id, "file:///Applications/Microsoft%20Word.app/");
    EXPECT_EQ(entries[2].label, "Microsoft Word");
    EXPECT_EQ(entries[2].bundleID, "com.microsoft.Word");
}

TEST(DockPersistentAppsTest, AnEntryNeedsEachPartOfAFileTile) {
    // Builds a fresh tile on each call, with only the parts an entry needs, so that a case's
    // change cannot leak into the next case.
    auto good = [] {
        DPA::Tile tile;
        tile["tile-type"] = "file-tile";
        tile["tile-data"] = plist::Dictionary{
            {"file-data", Value(plist::Dictionary{{"_CFURLString", Value("file:///Applications/Notes.app/")}})}};
        return tile;
    };
    ASSERT_TRUE(DPA::AppEntry::fromTile(good()));
    // The tile has no label or bundle identifier: the label comes from "Notes.app" in the URL,
    // while the identifier stays absent and does not stop the entry.
    EXPECT_EQ(DPA::AppEntry::fromTile(good())->label, "Notes");
    EXPECT_FALSE(DPA::AppEntry::fromTile(good())->bundleID);

    struct Case {
        const char* name;
        std::function<void(DPA::Tile&)> change;
    } cases[] = {
        {"no tile type", [](DPA::Tile& t) { t.erase("tile-type"); }},
        {"a tile type that is not text", [](DPA::Tile& t) { t["tile-type"] = 5; }},
        {"another tile type", [](DPA::Tile& t) { t["tile-type"] = "directory-tile"; }},
        {"tile data that is not a dictionary", [](DPA::Tile& t) { t["tile-data"] = "x"; }},
        {"no file data", [](DPA::Tile& t) { t["tile-data"] = plist::Dictionary{}; }},
        {"a location that is not text",
         [](DPA::Tile& t) {
             t["tile-data"] = plist::Dictionary{{"file-data", Value(plist::Dictionary{{"_CFURLString", Value(3)}})}};
         }},
        {"a location that is not a URL",
         [](DPA::Tile& t) {
             t["tile-data"] =
                 plist::Dictionary{{"file-data", Value(plist::Dictionary{{"_CFURLString", Value("a b")}})}};
         }},
    };
    // Each case spoils one part of a tile that was accepted above, so a refusal can be put down to
    // that part alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tile = good();
        c.change(tile);
        EXPECT_FALSE(DPA::AppEntry::fromTile(tile));
    }
}

TEST(DockPersistentAppsTest, EncodingADecodedListGivesTheSameTiles) {
    for (const char* name : {"dock-tiles-mac.bplist", "dock-tiles-mac.xml"}) {
        SCOPED_TRACE(name);
        auto tiles = DPA::decode(fixture(name));
        ASSERT_TRUE(tiles);
        auto encoded = DPA::encode(*tiles);
        ASSERT_TRUE(encoded);
        // Compares decoded tiles, not bytes, because the XML fixture need not be encoded back as
        // XML.
        EXPECT_EQ(DPA::decode(*encoded), tiles);
    }
    // An empty list still encodes to a real archive, and that archive decodes to an empty list
    // rather than to nothing.
    EXPECT_EQ(DPA::decode(*DPA::encode({})), DPA::TileList{});
}

TEST(DockPersistentAppsTest, BuildsAnApplicationTileWithARandom64BitGUID) {
    test::TempHome home;
    const auto app = home.root() / "Applications/Notes.app";
    std::filesystem::create_directories(app / "Contents");
    // The identifier expected below is read from this file, so the bundle has to exist on disk
    // before the tile is built.
    std::ofstream(app / "Contents/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.apple.Notes</string></dict></plist>)";
    const auto plainFolder = home.root() / "Applications/Tools.app";
    std::filesystem::create_directories(plainFolder);

    const URL appURL = URL::fileURL(app.string());
    auto tile = DPA::tile(appURL);
    EXPECT_EQ(tile.at("tile-type"), Value("file-tile"));
    const auto& data = *tile.at("tile-data").getIf<plist::Dictionary>();
    EXPECT_EQ(data.at("file-label"), Value("Notes"));
    EXPECT_EQ(data.at("file-type"), Value(1));
    EXPECT_EQ(data.at("bundle-identifier"), Value("com.apple.Notes"));
    EXPECT_EQ(*data.at("file-data").find("_CFURLStringType"), Value(15));
    // The URL was made without a trailing slash, and the tile adds one, as in the captured
    // layout's "Safari.app/".
    EXPECT_EQ(*urlStringOf(tile), appURL.absoluteString() + "/");
    // A URL that already ends in "/" gets no second one.
    EXPECT_EQ(*urlStringOf(DPA::tile(*URL::fromString(appURL.absoluteString() + "/"))), appURL.absoluteString() + "/");
    // The built tile is listed as an entry like any captured one.
    auto entry = DPA::AppEntry::fromTile(tile);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->bundleID, "com.apple.Notes");

    // A folder that is not an application bundle has no identifier key at all.
    auto plain = DPA::tile(URL::fileURL(plainFolder.string()));
    // A null result means the key is absent, which differs from a key holding an empty text.
    EXPECT_EQ(plain.at("tile-data").find("bundle-identifier"), nullptr);

    // Nine or ten digits, drawn anew for each tile.
    std::set<int64_t> seen;
    // The set drops repeats, so more than 190 distinct values out of 200 leaves room for a few
    // chance collisions but not for a fixed or narrow source. One value above 4294967295, the
    // largest unsigned 32-bit number, shows that the draw is wider than 32 bits.
    for (int i = 0; i < 200; ++i) {
        const auto built = DPA::tile(appURL);
        const auto* guid = built.at("GUID").getIf<int64_t>();
        ASSERT_TRUE(guid);
        EXPECT_GE(*guid, DPA::kMinimumGUID);
        EXPECT_LE(*guid, DPA::kMaximumGUID);
        seen.insert(*guid);
    }
    EXPECT_GT(seen.size(), 190u);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int64_t g) { return g > 4294967295; }));
}

}  // namespace nookery
