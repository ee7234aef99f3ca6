#pragma once

// What differs between the live set-up and the active context after a hand change. In memory only.

#include "model/Hashing.h"
#include "foundation/UUID.h"

#include <string>
#include <vector>

namespace nookery {

enum class DriftKind { added, removed, modified };

// One difference. Every change gets its own id, so two checks that find the same difference make unequal
// changes.
struct DriftChange {
    UUID id;
    std::string property;  // the label of what differs, shown to the user
    std::string before;    // what the active context holds, formatted for display
    std::string after;     // what the Mac shows now, formatted for display
    DriftKind kind = DriftKind::modified;

    friend bool operator==(const DriftChange&, const DriftChange&) = default;
};

struct DriftReport {
    std::vector<DriftChange> wallpaper;  // one per display
    std::vector<DriftChange> dock;       // one per Dock property
    std::vector<DriftChange> desktop;    // always empty: Desktop items are not checked

    friend bool operator==(const DriftReport&, const DriftReport&) = default;
};

}  // namespace nookery

template <>
struct std::hash<nookery::DriftKind> {
    std::size_t operator()(nookery::DriftKind kind) const noexcept {
        return std::hash<int>{}(static_cast<int>(kind));  // added 0, removed 1, modified 2
    }
};

template <>
struct std::hash<nookery::DriftChange> {
    std::size_t operator()(const nookery::DriftChange& change) const noexcept {
        std::size_t seed = 0;
        nookery::hashCombine(seed, change.id);
        nookery::hashCombine(seed, change.property);
        nookery::hashCombine(seed, change.before);
        nookery::hashCombine(seed, change.after);
        nookery::hashCombine(seed, change.kind);
        return seed;
    }
};

template <>
struct std::hash<nookery::DriftReport> {
    std::size_t operator()(const nookery::DriftReport& report) const noexcept {
        std::size_t seed = 0;
        for (const auto* list : {&report.wallpaper, &report.dock, &report.desktop}) {
            nookery::hashCombine(seed, list->size());
            for (const auto& change : *list) nookery::hashCombine(seed, change);
        }
        return seed;
    }
};
