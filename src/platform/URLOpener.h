#pragma once

#include <string>

namespace nookery {

// Hands a URL to the system, which opens it with the application registered for its scheme (for example a
// settings pane). Main thread.
class URLOpener {
public:
    virtual ~URLOpener() = default;
    // True when the system accepted the request; whether anything opened is not known.
    virtual bool openURL(const std::string& url) = 0;
};

}  // namespace nookery
