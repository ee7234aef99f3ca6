#pragma once

#include "engine/DockPersistentApps.h"
#include "foundation/Published.h"
#include "model/SharedBytes.h"

#include <map>
#include <optional>
#include <memory>
#include <vector>

namespace nookery {

// What the views show of a captured Dock archive: whether it reads as a tile list, how many file tiles it has, and
// its application entries in tile order.
struct DockArchiveSummary {
    bool readable = true;
    int fileTileCount = 0;
    std::vector<DockPersistentApps::AppEntry> entries;
};

// The summaries of the Dock archives the views show, each archive read once. Archives are shared immutable bytes
// (SharedBytes), so a summary is kept by the bytes' identity for as long as some context still holds them; a
// large archive (a Dock of thousands of tiles, or a hostile one from the data file) is read on a pool thread, and
// `ready` is emitted on the main thread once it is there. Main thread only.
class DockArchiveSummaries {
public:
    // Archives up to this size are read where they are asked for: they read in well under a millisecond.
    static constexpr std::size_t kReadInPlaceBytes = 16 * 1024;

    static DockArchiveSummaries& shared();

    // The summary of `archive`, or null while it is being read (`ready` follows). No bytes: an empty, readable one.
    std::shared_ptr<const DockArchiveSummary> summary(const SharedBytes& archive);

    // Waits for the reads under way and delivers them (tests and benchmarks, which must not depend on a pool
    // thread's timing).
    void finishPendingReads();

    // A summary asked for earlier is there (sent on the main thread).
    const Signal<>& ready() const { return ready_; }

private:
    DockArchiveSummaries() = default;
    static std::shared_ptr<const DockArchiveSummary> read(const SharedBytes::Bytes& bytes);
    void store(const std::shared_ptr<const SharedBytes::Bytes>& bytes, std::shared_ptr<const DockArchiveSummary> summary);
    void forgetUnheld();

    struct Entry {
        std::shared_ptr<const SharedBytes::Bytes> bytes;  // keeps the address from being reused while kept
        std::shared_ptr<const DockArchiveSummary> summary;  // null while being read
    };
    std::map<const SharedBytes::Bytes*, Entry> entries_;
    int pending_ = 0;
    Signal<> ready_;
};

// The number of application tiles of a captured Dock (tiles whose "tile-type" is the text "file-tile"; an archive
// that does not decode counts 0), or none while its archive is being read.
std::optional<int> dockAppCountIfRead(const DockConfig& dock);

}  // namespace nookery
