#pragma once

#include "platform/Location.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace nookery {

class RunLoop;

// The simulated Location services: one authorization state for the whole application, kept in
// `<host root>/Location/authorization` (a digit 0-4; no file means 0, not determined). A change made through
// `setAuthorizationStatus` reaches every live manager's change handler on a later turn of the main queue.
// A when-in-use request while the status is 0 records a prompt; a test (or a person, through
// `<host root>/Location/prompt-answer` holding "grant" or "deny") answers it. Granting gives status 3.
class SimLocationService final : public LocationService {
public:
    SimLocationService(std::filesystem::path hostRoot, RunLoop& main);
    ~SimLocationService() override;

    std::unique_ptr<LocationManager> makeManager() override;
    int authorizationStatus() const override;

    // Driving the simulation.
    void setAuthorizationStatus(int status);
    void grant() { setAuthorizationStatus(location_status::kAuthorized); }
    void deny() { setAuthorizationStatus(location_status::kDenied); }
    // What a prompt answers by itself on a later turn ("grant" or "deny"); none leaves prompts unanswered.
    void setPromptAnswer(std::optional<std::string> answer);
    // Reports a failure to every manager that is updating.
    void failUpdates(const Error& error);

    // Observing it.
    int authorizationRequestCount() const;
    int updateStartCount() const;
    int updateStopCount() const;
    // Managers whose location updates are running.
    int updatingManagerCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace nookery
