#pragma once

// How long a test waits for what another process, thread or server does. CI runs the tests on two busy cores, and
// once more under the sanitizers several times slower: a wait ends when the awaited thing happens, and this limit
// only bounds a hang. No test may pass because a wait ran out, and none may measure speed (benchmarks do, under
// bench/).

#include <chrono>
#include <thread>

namespace nookery::test {

inline constexpr std::chrono::seconds kHangLimit{120};
inline constexpr int kHangLimitMs = int(std::chrono::milliseconds(kHangLimit).count());

// Checks `done` every few milliseconds on this thread until it holds; false only after kHangLimit.
template <class F>
bool pollUntil(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace nookery::test
