#pragma once

// The way a test ends a probe program it started: by closing the probe's standard input.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <memory>
#include <unistd.h>

namespace nookery::test {

// Ends the application's event loop when standard input closes; keep the result while the loop runs.
inline std::unique_ptr<QSocketNotifier> quitWhenInputCloses() {
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input.get(), &QSocketNotifier::activated, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
    });
    return input;
}

}  // namespace nookery::test
