#pragma once

// What the tests of the desktop backends share: picture files under the temporary home, and opening a backend.

#include "foundation/Result.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace nookery::test {

// A picture file named `name` (any characters a file name may hold) under the home's Pictures folder.
inline std::filesystem::path pictureFile(const TempHome& home, const std::string& name) {
    const auto path = home.root() / "Pictures" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "image";
    return path;
}

// The opened backend; null, with the reason reported as a failure of the test, when it could not be opened.
template <class T>
std::shared_ptr<T> openedOrFailure(Result<std::shared_ptr<T>> opened) {
    if (!opened) ADD_FAILURE() << opened.error().message;
    return opened ? *opened : nullptr;
}

}  // namespace nookery::test
