#pragma once

#include "engine/DockPersistentApps.h"
#include "model/URL.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nookery::PinnedAppEdits {

using DockPersistentApps::Tile;
using DockPersistentApps::TileList;

// The tile's "tile-data" / "file-data" / "_CFURLString" text, or none when a level is missing or of another kind.
std::optional<std::string> tileURLString(const Tile& tile);
// True when the tile is a "file-tile" whose URL text is exactly `urlText`.
bool isAppTile(const Tile& tile, const std::string& urlText);

// The add edit: appends a new tile for each chosen application that no tile names yet (with or without a
// trailing "/"), in the chooser's order, at the very end of the list.
void appendAppTiles(TileList& tiles, const std::vector<URL>& applications);
// The remove edit: deletes every app tile with exactly that URL text; other tiles keep their order.
void removeTiles(TileList& tiles, const std::string& entryID);
// The move edit. Offsets and destination count rows, and row k is the k-th tile that gives an entry, so a
// malformed app tile, a spacer or a file without a usable URL never moves and is never taken for a row.
// Offsets outside the rows are ignored; with none left nothing moves.
void moveTiles(TileList& tiles, const std::set<std::size_t>& offsets, std::size_t destination);

}  // namespace nookery::PinnedAppEdits
