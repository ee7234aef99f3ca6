#pragma once

#include "model/URL.h"
#include "foundation/Result.h"
#include "foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

// The archived Dock tile list of a context (`DockConfig.pinnedApps`): a keyed archive, written with secure
// coding, whose root object is the array of tile dictionaries the Dock keeps under "persistent-apps". A
// captured layout holds the Dock's tiles exactly as the Dock stored them (tiles of every kind, every key);
// only the keys below are read or built here:
//   "GUID" integer, "tile-type" text ("file-tile" for application and file tiles),
//   "tile-data" { "file-data" { "_CFURLString" text, "_CFURLStringType" 15 }, "file-label" text,
//                 "file-type" 1, "bundle-identifier" text (only when known) }
// An empty buffer means that no Dock was captured. Nothing here logs; failures are results. Every operation
// may be called from any thread.
namespace DockPersistentApps {

using Tile = plist::Dictionary;
using TileList = std::vector<Tile>;

// One application tile as the Dock tab lists it.
struct AppEntry {
    std::string id;                        // the tile's "_CFURLString" exactly as stored: the entry's identity
    URL url;                               // parsed from that text
    std::string label;                     // "file-label", else the URL's last component without extension
    std::optional<std::string> bundleID;   // "bundle-identifier" when it is text

    // The entry of a usable application tile, or none.
    static std::optional<AppEntry> fromTile(const Tile& tile);

    friend bool operator==(const AppEntry&, const AppEntry&) = default;
};

// The classes an archive of a tile list may hold, also the classes allowed when decoding, in this order:
// NSArray, NSDictionary, NSString, NSNumber, NSData, NSDate, NSURL. Built once.
const std::vector<std::string>& allowedClasses();

// The tile list of a buffer: an empty buffer gives an empty list; a buffer that is not a keyed archive, whose
// root decodes to nothing, or whose root is not an array of text-keyed dictionaries gives nothing.
std::optional<TileList> decode(const std::vector<std::uint8_t>& buffer);

// Why a non-empty buffer does not give a tile list, for callers that must tell the cases apart.
struct DecodeFailure {
    enum class Reason {
        notAnArchive,  // the unarchiver cannot be created over the buffer
        noRootObject,  // the root object decodes to nothing (absent, null, or not decodable)
        notATileList,  // the root is something other than an array of text-keyed dictionaries
    };
    Reason reason;
    Error error;
};
struct DecodeOutcome {
    std::optional<TileList> tiles;
    std::optional<DecodeFailure> failure;  // set exactly when `tiles` is not
};
// As decode, but without the empty-buffer rule (an empty buffer is not an archive) and with the reason.
DecodeOutcome decodeArchive(const std::vector<std::uint8_t>& buffer);

// The archive of a tile list, or none when it cannot be archived.
std::optional<std::vector<std::uint8_t>> encode(const TileList& tiles);
// The archive of any value (the capture archives the Dock's own array, whatever it holds), or the reason it
// cannot be archived.
Result<std::vector<std::uint8_t>> encodeValue(const plist::Value& root);

// The application entries of a buffer, in tile order; empty when the buffer gives no tile list.
std::vector<AppEntry> entries(const std::vector<std::uint8_t>& buffer);

// The ascending positions of the tiles whose "tile-type" is the text "file-tile"; no other key is looked at,
// so a file tile without a usable URL is counted here but gives no entry.
std::vector<std::size_t> fileTileIndices(const TileList& tiles);
// The ascending positions of the tiles that give an entry: row k of the entries stands for the tile at position
// k of this list, which fileTileIndices does not promise when a file tile lacks a usable URL.
std::vector<std::size_t> entryTileIndices(const TileList& tiles);

// A new application tile for an application folder's URL, with a random GUID from 100000000 to 9999999999 and
// the bundle identifier read from the application's Contents/Info.plist when it has one.
Tile tile(const URL& applicationURL);

// The inclusive range of the GUIDs of built tiles.
inline constexpr std::int64_t kMinimumGUID = 100000000;
inline constexpr std::int64_t kMaximumGUID = 9999999999;

}  // namespace DockPersistentApps

}  // namespace nookery
