#include "platform/sim/SimUserNotificationCenter.h"

#include "foundation/Executor.h"
#include "foundation/FileSystem.h"
#include "platform/sim/SimStateFile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

namespace nookery {

SimUserNotificationCenter::SimUserNotificationCenter(std::filesystem::path hostRoot, Queue& answerQueue)
    : folder_(std::move(hostRoot) / "Notifications"), answerQueue_(answerQueue) {}

void SimUserNotificationCenter::requestAuthorization(NotificationAuthorizationOptions,
                                                      AuthorizationCompletion completion) {
    std::string answer = "granted";
    if (std::ifstream in(folder_ / "authorization", std::ios::binary); in) {
        std::ostringstream text;
        text << in.rdbuf();
        answer = text.str();
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    }
    answerQueue_.post([answer, completion = std::move(completion)] {
        static constexpr std::string_view kErrorPrefix = "error:";
        if (answer.rfind(kErrorPrefix, 0) == 0) {
            std::string text = answer.substr(kErrorPrefix.size());
            if (!text.empty() && text.front() == ' ') text.erase(0, 1);
            completion(Error{0, text});
        } else {
            completion(answer != "denied");
        }
    });
}

void SimUserNotificationCenter::setAuthorizationAnswer(const std::string& answer) {
    (void)fs::createDirectories(folder_);
    std::ofstream out(folder_ / "authorization", std::ios::binary | std::ios::trunc);
    out << answer;
}

std::optional<std::string> SimUserNotificationCenter::deliver(const NotificationRequest& request) {
    std::lock_guard lock(mutex_);
    if (auto text = fs::readFile(folder_ / "add-error")) {
        std::string error = *text;
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
        return error;
    }
    nlohmann::json list = nlohmann::json::array();
    if (auto bytes = fs::readFile(folder_ / "delivered.json")) {
        auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
        if (parsed.is_array()) list = std::move(parsed);
    }
    list.push_back({{"identifier", request.identifier},
                    {"title", request.content.title},
                    {"body", request.content.body},
                    {"sound", request.content.defaultSound}});
    (void)fs::createDirectories(folder_);
    (void)fs::writeFileAtomically(folder_ / "delivered.json", stateJSONText(list));
    return std::nullopt;
}

void SimUserNotificationCenter::add(NotificationRequest request, AddCompletion completion) {
    std::optional<std::string> error = deliver(request);
    answerQueue_.post([error = std::move(error), completion = std::move(completion)] {
        if (!completion) return;
        if (error) completion(Error{0, *error});
        else completion(Result<void>::success());
    });
}

Result<void> SimUserNotificationCenter::addBeforeExit(NotificationRequest request, double) {
    if (auto error = deliver(request)) return Error{0, *error};
    return Result<void>::success();
}

void SimUserNotificationCenter::setAddError(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    if (!error) {
        std::error_code ec;
        std::filesystem::remove(folder_ / "add-error", ec);
        return;
    }
    (void)fs::createDirectories(folder_);
    (void)fs::writeFileAtomically(folder_ / "add-error", *error);
}

std::vector<NotificationRequest> SimUserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(mutex_);
    std::vector<NotificationRequest> out;
    auto bytes = fs::readFile(folder_ / "delivered.json");
    if (!bytes) return out;
    auto list = nlohmann::json::parse(*bytes, nullptr, false);
    if (!list.is_array()) return out;
    for (const auto& item : list) {
        if (!item.is_object()) continue;
        // A field of another kind reads as its default rather than throwing.
        const auto text = [&item](const char* key) {
            const auto it = item.find(key);
            return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        const auto sound = item.find("sound");
        NotificationRequest request;
        request.identifier = text("identifier");
        request.content.title = text("title");
        request.content.body = text("body");
        request.content.defaultSound = sound != item.end() && sound->is_boolean() && sound->get<bool>();
        out.push_back(std::move(request));
    }
    return out;
}

}  // namespace nookery
