#pragma once

// Waits in the Qt event loop for something another process, thread or server does, until it has happened or only
// a hang is left to explain the wait (see HangLimit.h).

#include "support/HangLimit.h"

#include <QTest>

#include <utility>

namespace nookery::test {

// Runs the event loop until `done` holds; false only after kHangLimit.
template <class F>
bool eventually(F&& done) {
    return QTest::qWaitFor(std::forward<F>(done), kHangLimitMs);
}

}  // namespace nookery::test
