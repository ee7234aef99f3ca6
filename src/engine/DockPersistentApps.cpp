/*
 * Turns the archived tile list of a context into Dock tile dictionaries and back, reads
 * application entries out of those tiles, and builds tiles for new applications. A buffer goes
 * through `decodeArchive`, which checks that the root is a list of dictionaries, and then each
 * tile goes through `AppEntry::fromTile`, which decides whether it is usable. A built tile has the
 * keys that `fromTile` looks for, so it can be read back after encoding. The functions keep no
 * state between calls apart from the constant class list.
 */
#include "engine/DockPersistentApps.h"

#include "foundation/KeyedArchive.h"

#include "foundation/FileSystem.h"

#include <random>

namespace nookery::DockPersistentApps {

namespace {

// A missing key and a value of another type both give null, so callers handle one case. The
// pointer refers into the dictionary and must not outlive it or a change to that value.
const std::string* text(const Tile& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.getIf<std::string>();
}

const Tile* dictionary(const Tile& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.getIf<plist::Dictionary>();
}

// The last path component without its extension, as a file name is shown: "Notes.app" gives "Notes"; a name
// whose only dot is its first character keeps it.
std::string labelFromURL(const URL& url) {
    std::string name = url.lastPathComponent();
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

constexpr std::uint64_t kMaxInfoPlistSize = 4u << 20;

// The identifier in the bundle's Contents/Info.plist, when the bundle can be read and names one.
std::optional<std::string> bundleIdentifier(const URL& applicationURL) {
    if (!applicationURL.isFileURL()) return std::nullopt;
    auto bytes = fs::readFile(applicationURL.path() + "/Contents/Info.plist", kMaxInfoPlistSize);
    if (!bytes) return std::nullopt;
    auto info = plist::read(*bytes);
    if (!info) return std::nullopt;
    const auto* identifier = info->find("CFBundleIdentifier");
    // An empty identifier counts as none, so `tile` leaves the key out instead of storing empty
    // text.
    if (!identifier || !identifier->is<std::string>() || identifier->getIf<std::string>()->empty()) return std::nullopt;
    return *identifier->getIf<std::string>();
}

// Both ends of the distribution are inclusive: offset 0 gives 100000000 and offset 9899999999
// gives 9999999999. Nothing compares the result with the GUIDs of existing tiles.
std::int64_t randomGUID() {
    std::random_device system;
    std::uniform_int_distribution<std::int64_t> offset(0, kMaximumGUID - kMinimumGUID);
    return kMinimumGUID + offset(system);
}

}  // namespace

std::optional<AppEntry> AppEntry::fromTile(const Tile& tile) {
    const auto* type = text(tile, "tile-type");
    if (!type || *type != "file-tile") return std::nullopt;
    const auto* tileData = dictionary(tile, "tile-data");
    if (!tileData) return std::nullopt;
    const auto* fileData = dictionary(*tileData, "file-data");
    if (!fileData) return std::nullopt;
    const auto* urlString = text(*fileData, "_CFURLString");
    if (!urlString) return std::nullopt;
    auto url = URL::fromString(*urlString);
    if (!url) return std::nullopt;

    AppEntry entry;
    entry.id = *urlString;
    entry.url = *url;
    const auto* label = text(*tileData, "file-label");
    // Only a missing or non-text label falls back to the URL; a stored empty label stays empty.
    entry.label = label ? *label : labelFromURL(*url);
    if (const auto* bundle = text(*tileData, "bundle-identifier")) entry.bundleID = *bundle;
    return entry;
}

const std::vector<std::string>& allowedClasses() {
    // A function-local static is initialised once, thread-safely.
    static const std::vector<std::string> classes{
        std::string(archived_class::array), std::string(archived_class::dictionary),
        std::string(archived_class::string), std::string(archived_class::number),
        std::string(archived_class::data),  std::string(archived_class::date),
        std::string(archived_class::url)};
    return classes;
}

DecodeOutcome decodeArchive(const std::vector<std::uint8_t>& buffer) {
    auto unarchiver = KeyedUnarchiver::open(buffer);
    if (!unarchiver) return {std::nullopt, DecodeFailure{DecodeFailure::Reason::notAnArchive, unarchiver.error()}};
    auto decoded = (*unarchiver)->decodeObject(allowedClasses());
    // Decoding can fail, or succeed with nothing in it. Both end up as an empty root here, and
    // `decoded` is asked again below because only a failure carries its own error.
    const std::optional<plist::Value> root = decoded ? *decoded : std::nullopt;
    if (!root) {
        Error why;
        if (!decoded) {
            why = decoded.error();
        } else {
            why = keyedArchiveReadError("the root object is absent or null");
            why.message = "The archive holds no Dock layout.";
        }
        return {std::nullopt, DecodeFailure{DecodeFailure::Reason::noRootObject, why}};
    }
    const auto* array = root->getIf<plist::Array>();
    TileList tiles;
    if (array) {
        tiles.reserve(array->size());
        for (const auto& element : *array) {
            const auto* tile = element.getIf<plist::Dictionary>();
            if (!tile) {
                // One element that is not a dictionary rejects the whole list: clearing the
                // pointer leads to the failure below, and the tiles copied so far are dropped.
                array = nullptr;
                break;
            }
            tiles.push_back(*tile);
        }
    }
    if (!array) {
        Error why = keyedArchiveReadError("the root object is not an array of text-keyed dictionaries");
        why.message = "The archived layout is not a list of Dock tiles.";
        return {std::nullopt, DecodeFailure{DecodeFailure::Reason::notATileList, why}};
    }
    return {std::move(tiles), std::nullopt};
}

std::optional<TileList> decode(const std::vector<std::uint8_t>& buffer) {
    // This has to come before `decodeArchive`, which treats an empty buffer as a failure, whereas
    // here it means an empty list.
    if (buffer.empty()) return TileList{};
    return decodeArchive(buffer).tiles;
}

Result<std::vector<std::uint8_t>> encodeValue(const plist::Value& root) { return archivedData(root); }

std::optional<std::vector<std::uint8_t>> encode(const TileList& tiles) {
    plist::Array array(tiles.begin(), tiles.end());
    auto archived = archivedData(plist::Value(std::move(array)));
    if (!archived) return std::nullopt;
    return std::move(archived).value();
}

// Unusable tiles are skipped, so a row number here is not a tile position; `entryTileIndices` maps
// one to the other.
std::vector<AppEntry> entries(const std::vector<std::uint8_t>& buffer) {
    std::vector<AppEntry> result;
    auto tiles = decode(buffer);
    if (!tiles) return result;
    for (const auto& t : *tiles)
        if (auto entry = AppEntry::fromTile(t)) result.push_back(std::move(*entry));
    return result;
}

std::vector<std::size_t> fileTileIndices(const TileList& tiles) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto* type = text(tiles[i], "tile-type");
        if (type && *type == "file-tile") indices.push_back(i);
    }
    return indices;
}

// Uses the same `fromTile` test as `entries`, which keeps the rows aligned. With a usable tile, a
// file tile without a URL and another usable tile, this gives 0 and 2 while `fileTileIndices`
// gives 0, 1 and 2, so row 1 is tile 2.
std::vector<std::size_t> entryTileIndices(const TileList& tiles) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < tiles.size(); ++i)
        if (AppEntry::fromTile(tiles[i])) indices.push_back(i);
    return indices;
}

Tile tile(const URL& applicationURL) {
    auto bundleID = bundleIdentifier(applicationURL);
    std::string urlText = applicationURL.absoluteString();
    if (urlText.empty() || urlText.back() != '/') urlText += '/';

    plist::Dictionary fileData;
    fileData["_CFURLString"] = urlText;
    fileData["_CFURLStringType"] = 15;

    plist::Dictionary tileData;
    tileData["file-data"] = std::move(fileData);
    tileData["file-label"] = labelFromURL(applicationURL);
    tileData["file-type"] = 1;
    if (bundleID) tileData["bundle-identifier"] = *bundleID;

    Tile result;
    result["GUID"] = randomGUID();
    result["tile-data"] = std::move(tileData);
    result["tile-type"] = "file-tile";
    return result;
}

}  // namespace nookery::DockPersistentApps
