#pragma once

#include "platform/URLOpener.h"

namespace nookery {

// Opens URLs with the desktop's handler for their scheme (xdg-open on Linux desktops).
class QtURLOpener final : public URLOpener {
public:
    bool openURL(const std::string& url) override;
};

}  // namespace nookery
