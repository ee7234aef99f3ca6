#include "platform/sim/SimURLOpener.h"

#include <fstream>
#include <system_error>

namespace nookery {

SimURLOpener::SimURLOpener(std::filesystem::path hostRoot) : file_(std::move(hostRoot) / "URLOpener" / "requests") {}

bool SimURLOpener::openURL(const std::string& url) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    out << url << '\n';
    return static_cast<bool>(out);
}

std::vector<std::string> SimURLOpener::requests() const {
    std::vector<std::string> all;
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) all.push_back(line);
    return all;
}

}  // namespace nookery
