#pragma once

#include "platform/URLOpener.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nookery {

// The simulated URL opener: each request is one line of `<host root>/URLOpener/requests`, so a test (or a
// person) can see what was asked for. Every request is accepted.
class SimURLOpener final : public URLOpener {
public:
    explicit SimURLOpener(std::filesystem::path hostRoot);

    bool openURL(const std::string& url) override;

    // Every request so far, oldest first.
    std::vector<std::string> requests() const;

private:
    std::filesystem::path file_;
};

}  // namespace nookery
