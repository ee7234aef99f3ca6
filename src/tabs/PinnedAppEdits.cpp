/*
 * Edits a list of tiles in place: appending applications, removing app tiles with a given URL
 * text, and moving rows. Tiles are nested dictionaries of loosely typed values, so the readers
 * check presence and kind at each level and answer none when one fails. Tiles an edit does not
 * concern keep their order among themselves.
 */
#include "tabs/PinnedAppEdits.h"

#include <algorithm>

namespace nookery::PinnedAppEdits {

namespace {

// The result points into the given dictionary, so it must not outlive it; null means a missing key
// or a value of another kind.
const plist::Dictionary* dictionaryAt(const plist::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.count(std::string(key)) ? &dictionary.at(std::string(key)) : nullptr;
    return value ? value->getIf<plist::Dictionary>() : nullptr;
}

}  // namespace

std::optional<std::string> tileURLString(const Tile& tile) {
    const auto* tileData = dictionaryAt(tile, "tile-data");
    const auto* fileData = tileData ? dictionaryAt(*tileData, "file-data") : nullptr;
    if (!fileData) return std::nullopt;
    const auto found = fileData->find("_CFURLString");
    if (found == fileData->end()) return std::nullopt;
    const auto* text = found->second.getIf<std::string>();
    if (!text) return std::nullopt;
    return *text;
}

bool isAppTile(const Tile& tile, const std::string& urlText) {
    const auto type = tile.find("tile-type");
    if (type == tile.end()) return false;
    const auto* typeText = type->second.getIf<std::string>();
    if (!typeText || *typeText != "file-tile") return false;
    const auto url = tileURLString(tile);
    return url && *url == urlText;
}

void appendAppTiles(TileList& tiles, const std::vector<URL>& applications) {
    std::set<std::string> present;
    for (const auto& tile : tiles)
        if (auto url = tileURLString(tile)) present.insert(std::move(*url));
    for (const auto& application : applications) {
        const std::string& text = application.absoluteString();
        // A text ending in "B.app" counts as present when a tile holds "B.app" or "B.app/".
        const std::string withSlash = (!text.empty() && text.back() == '/') ? text : text + "/";
        if (present.count(withSlash) || present.count(text)) continue;
        tiles.push_back(DockPersistentApps::tile(application));
    }
}

void removeTiles(TileList& tiles, const std::string& entryID) {
    std::erase_if(tiles, [&](const Tile& tile) { return isAppTile(tile, entryID); });
}

void moveTiles(TileList& tiles, const std::set<std::size_t>& offsets, std::size_t destination) {
    const auto rows = DockPersistentApps::entryTileIndices(tiles);
    std::vector<std::size_t> sources;  // ascending, as the set is
    for (const std::size_t offset : offsets)
        if (offset < rows.size()) sources.push_back(rows[offset]);
    if (sources.empty()) return;
    const std::size_t target = destination < rows.size() ? rows[destination] : tiles.size();

    std::vector<Tile> taken(sources.size());
    // Back to front, so an erase never shifts a source index still to be visited; taken[i] keeps
    // the original order.
    for (std::size_t i = sources.size(); i-- > 0;) {
        taken[i] = std::move(tiles[sources[i]]);
        tiles.erase(tiles.begin() + static_cast<std::ptrdiff_t>(sources[i]));
    }
    // The target was counted before the erasures. With tiles A, spacer, B, C the rows are 0, 2, 3;
    // moving row 0 to destination 2 gives target 3, below 1, and inserts at 1 less, between B and
    // C.
    const auto below = static_cast<std::size_t>(
        std::count_if(sources.begin(), sources.end(), [&](std::size_t s) { return s < target; }));
    const std::size_t at = std::min(target - below, tiles.size());
    tiles.insert(tiles.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(taken.begin()),
                 std::make_move_iterator(taken.end()));
}

}  // namespace nookery::PinnedAppEdits
