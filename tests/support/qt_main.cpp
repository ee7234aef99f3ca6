// Test entry for view and Qt-platform tests: a headless QApplication lives for the whole run.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <string>
#include <system_error>

namespace {

// Qt keeps sockets and the like in the user's runtime folder (XDG_RUNTIME_DIR), which a login session provides.
// Without one (CI, a root shell, ssh without a session) it warns on every start and makes /tmp/runtime-<user>,
// which stays behind; the run, and the programs it starts, get a folder of their own instead, readable by the user
// only, removed at the end.
class TestRuntimeFolder {
public:
    TestRuntimeFolder() {
        if (std::getenv("XDG_RUNTIME_DIR")) return;
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "nookery-test-runtime-XXXXXX").string();
        if (ec || !mkdtemp(pattern.data())) return;
        path_ = pattern;
        setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~TestRuntimeFolder() {
        if (path_.empty()) return;
        unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestRuntimeFolder(const TestRuntimeFolder&) = delete;
    TestRuntimeFolder& operator=(const TestRuntimeFolder&) = delete;

private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const TestRuntimeFolder runtime;
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
