#pragma once

#include <cstdint>
#include <string>

namespace nookery {

// A failure reported by a host service, shaped like the platform's error values: a domain and a code, a
// sentence meant for people (`localizedDescription`), and details that only a developer needs. The full
// description is the way the platform prints such an error: domain, code, sentence and details.
struct HostError {
    std::string domain;
    int64_t code = 0;
    std::string localizedDescription;
    // Extra detail such as the path or URL involved ("NSFilePath=/x/y.jpg"); may be empty.
    std::string details;

    std::string fullDescription() const {
        std::string text = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" +
                           localizedDescription + "\"";
        if (!details.empty()) text += " UserInfo={" + details + "}";
        return text;
    }
};

}  // namespace nookery
