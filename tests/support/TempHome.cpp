#include "TempHome.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace nookery::test {

namespace {
const char* const kVariables[5] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR", "XDG_CACHE_HOME"};
}

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nookery-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary home");
    root_ = pattern;
    for (int i = 0; i < 5; ++i) {
        const char* v = std::getenv(kVariables[i]);
        saved_[i] = {kVariables[i], v != nullptr, v ? v : ""};
    }
    std::filesystem::create_directories(dataHome());
    std::filesystem::create_directories(configHome());
    std::filesystem::create_directories(desktop());
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / ".cache").c_str(), 1);
    setenv("XDG_DESKTOP_DIR", desktop().c_str(), 1);
}

TempHome::~TempHome() {
    for (const auto& s : saved_) {
        if (s.had) setenv(s.name.c_str(), s.value.c_str(), 1);
        else unsetenv(s.name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

}  // namespace nookery::test
