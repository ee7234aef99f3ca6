#pragma once

#include <filesystem>
#include <string>

namespace nookery::test {

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object, so that no test
// touches the real home, and restores the previous values afterwards. The folder is removed at the end.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path dataHome() const { return root_ / ".local/share"; }
    std::filesystem::path configHome() const { return root_ / ".config"; }
    std::filesystem::path desktop() const { return root_ / "Desktop"; }

private:
    std::filesystem::path root_;
    struct Saved { std::string name; bool had; std::string value; };
    Saved saved_[5];
};

}  // namespace nookery::test
