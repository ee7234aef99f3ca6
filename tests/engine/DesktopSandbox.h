#pragma once

// A temporary home with a Desktop folder, and helpers to lay out and inspect Desktop trees, for the tests of
// the hidden storage folder and Desktop item visibility.

#include "support/TempHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nookery::test {

namespace stdfs = std::filesystem;

// Describes a tree without following links: a file by its bytes, a link by its target text, a folder by its
// entries. Two items with the same description are the same as far as a user can tell.
inline std::string treeSignature(const stdfs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "<missing>";
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        return "L(" + stdfs::read_symlink(path, ec).string() + ")";
    }
    if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return "F(" + bytes.str() + ")";
    }
    if (S_ISDIR(st.st_mode)) {
        std::map<std::string, std::string> entries;
        for (const auto& entry : stdfs::directory_iterator(path)) {
            entries[entry.path().filename().string()] = treeSignature(entry.path());
        }
        std::string text = "D{";
        for (const auto& [name, sig] : entries) text += name + ":" + sig + ";";
        return text + "}";
    }
    return "?";
}

// Every entry below `root` (not following links), by relative path, with its signature at the leaves; the
// folders in `skip` are left out with everything in them.
inline std::map<std::string, std::string> snapshotTree(const stdfs::path& root, const std::vector<stdfs::path>& skip = {}) {
    std::map<std::string, std::string> all;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root, ec); it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        const stdfs::path& p = it->path();
        if (std::find(skip.begin(), skip.end(), p) != skip.end()) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        ::lstat(p.c_str(), &st);
        all[p.lexically_relative(root).string()] =
            S_ISDIR(st.st_mode) ? "D" : treeSignature(p) + "#" + std::to_string(st.st_ino);
    }
    return all;
}

// Lays out and reads items relative to a Desktop folder.
class DesktopTree {
public:
    explicit DesktopTree(stdfs::path desktop) : desktop_(std::move(desktop)) {}

    const stdfs::path& desktop() const { return desktop_; }
    stdfs::path homeRoot() const { return desktop_.parent_path(); }
    stdfs::path root() const { return desktop_ / ".nookery_storage"; }
    stdfs::path at(const std::string& relative) const { return desktop_ / relative; }

    void file(const std::string& relative, const std::string& content = "") const {
        const stdfs::path p = at(relative);
        stdfs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << (content.empty() ? "content of " + relative : content);
    }
    void folder(const std::string& relative) const { stdfs::create_directories(at(relative)); }
    void link(const std::string& relative, const std::string& target) const {
        stdfs::create_directories(at(relative).parent_path());
        stdfs::create_symlink(target, at(relative));
    }
    bool exists(const std::string& relative) const {
        struct stat st {};
        return ::lstat(at(relative).c_str(), &st) == 0;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Entry names of a folder relative to the Desktop, hidden ones included, sorted.
    std::vector<std::string> names(const std::string& relative = "") const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : stdfs::directory_iterator(relative.empty() ? desktop_ : at(relative), ec)) {
            found.push_back(e.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    stdfs::path desktop_;
};

struct TempHomeHolder {
    TempHome home;
};

// A temporary home of its own with a Desktop tree in it.
class DesktopSandbox : private TempHomeHolder, public DesktopTree {
public:
    DesktopSandbox() : DesktopTree(stdfs::canonical(home.desktop())) {}
    stdfs::path homeRoot() const { return stdfs::canonical(home.root()); }
};

}  // namespace nookery::test
