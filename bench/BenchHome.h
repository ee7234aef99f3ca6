#pragma once

// A temporary home for a benchmark: HOME, the XDG folders and the Desktop point into it while it is entered, and
// it is removed with everything in it at the end.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace nookery::bench {

class BenchHome {
public:
    // Made under /tmp as "nookery-bench-<name>-XXXXXX", and entered.
    explicit BenchHome(const std::string& name) {
        std::string pattern = "/tmp/nookery-bench-" + name + "-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        enter();
    }
    ~BenchHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    void enter() const {
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root_ / ".cache").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", (root_ / "Desktop").c_str(), 1);
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace nookery::bench
