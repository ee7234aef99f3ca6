#pragma once

// Reads that must not block on a FIFO nobody writes to. A reader that opens one waits for a writer for good: the
// read runs aside, and if it is still going when only a hang explains it (see HangLimit.h), a writer comes and goes
// so that it ends and the test can fail instead of hanging.

#include "support/HangLimit.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <type_traits>
#include <utility>

namespace nookery::test {

// What `read` returned, or none when it waited on `fifo` until it was let go.
template <class F>
std::optional<std::invoke_result_t<F>> readWithoutAWriter(const std::filesystem::path& fifo, F&& read) {
    auto reading = std::async(std::launch::async, std::forward<F>(read));
    if (reading.wait_for(kHangLimit) == std::future_status::ready) return reading.get();
    ::close(::open(fifo.c_str(), O_RDWR));
    reading.wait();
    return std::nullopt;
}

}  // namespace nookery::test
