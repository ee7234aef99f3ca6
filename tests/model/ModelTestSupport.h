#pragma once

#include "model/ContextProfile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nookery::test {

inline JSON parse(std::string_view text) { return JSON::parse(text); }

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline void expectSameDock(const DockConfig& a, const DockConfig& b) {
    EXPECT_EQ(a.pinnedApps, b.pinnedApps);
    EXPECT_EQ(a.position, b.position);
    EXPECT_TRUE(sameBits(a.size, b.size)) << a.size << " vs " << b.size;
    EXPECT_EQ(a.magnificationEnabled, b.magnificationEnabled);
    EXPECT_EQ(a.autohide, b.autohide);
    EXPECT_TRUE(sameBits(a.autohideDelay, b.autohideDelay)) << a.autohideDelay << " vs " << b.autohideDelay;
    EXPECT_TRUE(sameBits(a.autohideTimeModifier, b.autohideTimeModifier));
    EXPECT_TRUE(sameBits(a.largeSize, b.largeSize));
    EXPECT_EQ(a.pinning, b.pinning);
    EXPECT_TRUE(sameBits(a.exposeAnimationDuration, b.exposeAnimationDuration));
    EXPECT_EQ(a.launchAnim, b.launchAnim);
    EXPECT_EQ(a.showProcessIndicators, b.showProcessIndicators);
    EXPECT_EQ(a.singleAppMode, b.singleAppMode);
    EXPECT_EQ(a.scrollToOpen, b.scrollToOpen);
}

inline void expectDefaultDock(const DockConfig& dock) { expectSameDock(dock, DockConfig{}); }

// Field-by-field equality: a context has no equality of its own.
inline void expectSameContext(const ContextProfile& a, const ContextProfile& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.icon, b.icon);
    EXPECT_EQ(a.wallpaperPaths, b.wallpaperPaths);
    EXPECT_EQ(a.desktopFileRules.fileNames, b.desktopFileRules.fileNames);
    expectSameDock(a.dockConfig, b.dockConfig);
    EXPECT_EQ(a.automationRules, b.automationRules);
    EXPECT_EQ(a.hotkeySlot, b.hotkeySlot);
    ASSERT_EQ(a.lastActivatedAt.has_value(), b.lastActivatedAt.has_value());
    if (a.lastActivatedAt) {
        EXPECT_TRUE(sameBits(a.lastActivatedAt->timeIntervalSinceReferenceDate(),
                             b.lastActivatedAt->timeIntervalSinceReferenceDate()));
    }
    EXPECT_EQ(a.startAtLogin, b.startAtLogin);
    EXPECT_EQ(a.disabledApps, b.disabledApps);
    EXPECT_EQ(a.launchApps, b.launchApps);
}

// Writes the record as the data file would and reads it back.
template <class T>
T roundTrip(const T& value) {
    return fromJSON<T>(JSON::parse(writeJSON(toJSON(value))));
}

}  // namespace nookery::test
