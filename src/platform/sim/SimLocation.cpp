/*
 * Simulates location permission and the starting and stopping of updates, but produces no
 * positions. The authorization is read from a file each time it is asked for, and the service and
 * its managers share one State with the manager list and the counters. Changes and failures are
 * posted to the run loop, where a manager's handler is called if the manager still exists. State
 * and ManagerCore have a mutex each, and the code does not hold both at once, so there is no lock
 * order to keep.
 */
#include "platform/sim/SimLocation.h"

#include "foundation/Executor.h"
#include "platform/sim/SimStateFile.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

namespace nookery {

namespace {

// Trailing newlines, carriage returns and spaces are dropped, so "grant" saved by an editor with a
// final newline still equals "grant".
std::optional<std::string> readText(const std::filesystem::path& file) {
    auto s = readStateText(file);
    while (s && !s->empty() && (s->back() == '\n' || s->back() == '\r' || s->back() == ' ')) s->pop_back();
    return s;
}

void writeText(const std::filesystem::path& file, const std::string& text) { writeStateText(file, text); }

// What a manager shares with the service: its handlers and whether it is updating.
struct ManagerCore {
    // Guards the fields below. It must be free when a handler is called, since the handler may use
    // the manager, which locks it again.
    std::mutex mutex;
    // Null once the manager is destroyed; a caller that has locked its weak pointer can still hold
    // the core then.
    LocationManager* owner = nullptr;
    std::function<void(LocationManager&)> onChange;
    std::function<void(LocationManager&, const Error&)> onError;
    bool updating = false;
    double accuracy = 0;
};

}  // namespace

struct SimLocationService::State {
    std::filesystem::path folder;
    RunLoop* main = nullptr;
    mutable std::mutex mutex;
    // Weak, so the list keeps no manager alive; setStatus() drops the expired entries.
    std::vector<std::weak_ptr<ManagerCore>> managers;
    int requests = 0;
    int starts = 0;
    int stops = 0;

    int status() const {
        auto text = readText(folder / "authorization");
        // Just a single digit in range counts: "3" gives 3, while "5", "03" or an empty file gives
        // 0.
        if (!text || text->size() != 1 || (*text)[0] < '0' || (*text)[0] > '4') return 0;
        return (*text)[0] - '0';
    }
    void setStatus(int status);
};

namespace {

class SimLocationManager final : public LocationManager {
public:
    explicit SimLocationManager(std::shared_ptr<SimLocationService::State> state)
        : state_(std::move(state)), core_(std::make_shared<ManagerCore>()) {
        // The core is not in the shared list yet, so its own lock is not needed here.
        core_->owner = this;
        std::lock_guard lock(state_->mutex);
        state_->managers.push_back(core_);
    }
    ~SimLocationManager() override {
        std::lock_guard lock(core_->mutex);
        core_->owner = nullptr;
    }

    int authorizationStatus() const override { return state_->status(); }

    void requestWhenInUseAuthorization() override {
        std::optional<std::string> answer;
        {
            std::lock_guard lock(state_->mutex);
            ++state_->requests;
        }
        // The request is already counted, even if the status was decided before and no prompt
        // follows.
        if (state_->status() != location_status::kNotDetermined) return;
        answer = readText(state_->folder / "prompt-answer");
        if (!answer || (*answer != "grant" && *answer != "deny")) return;
        // Weak, so a waiting answer does not keep the State alive once the service and its
        // managers are gone.
        std::weak_ptr<SimLocationService::State> weak = state_;
        int status = *answer == "grant" ? location_status::kAuthorized : location_status::kDenied;
        state_->main->post([weak, status] {
            // Checked again because the status may have been set between the request and this
            // turn, and the answer must not overwrite it.
            if (auto s = weak.lock(); s && s->status() == location_status::kNotDetermined) s->setStatus(status);
        });
    }

    void startUpdatingLocation() override {
        {
            std::lock_guard lock(core_->mutex);
            core_->updating = true;
        }
        std::lock_guard lock(state_->mutex);
        // Calls are counted, not states: two starts without a stop add 2 here but leave one
        // updating manager.
        ++state_->starts;
    }

    void stopUpdatingLocation() override {
        {
            std::lock_guard lock(core_->mutex);
            core_->updating = false;
        }
        std::lock_guard lock(state_->mutex);
        ++state_->stops;
    }

    void setDesiredAccuracy(double meters) override {
        std::lock_guard lock(core_->mutex);
        core_->accuracy = meters;
    }

    void setAuthorizationChangeHandler(std::function<void(LocationManager&)> handler) override {
        std::lock_guard lock(core_->mutex);
        core_->onChange = std::move(handler);
    }

    void setErrorHandler(std::function<void(LocationManager&, const Error&)> handler) override {
        std::lock_guard lock(core_->mutex);
        core_->onError = std::move(handler);
    }

private:
    std::shared_ptr<SimLocationService::State> state_;
    std::shared_ptr<ManagerCore> core_;
};

// Calls a manager's handler on the main queue, if the manager still exists then.
template <class Call>
void deliver(RunLoop& main, const std::weak_ptr<ManagerCore>& weak, Call call) {
    main.post([weak, call] {
        auto core = weak.lock();
        if (!core) return;
        LocationManager* owner;
        {
            std::lock_guard lock(core->mutex);
            owner = core->owner;
        }
        // Unlocked by now, because the call locks the same mutex to fetch the handler.
        if (owner) call(*core, *owner);
    });
}

}  // namespace

void SimLocationService::State::setStatus(int status) {
    if (status < 0 || status > 4) return;
    int previous = this->status();
    writeText(folder / "authorization", std::to_string(status));
    // Storing the same status again rewrites the file but notifies nobody.
    if (previous == status) return;
    std::vector<std::weak_ptr<ManagerCore>> live;
    {
        std::lock_guard lock(mutex);
        std::erase_if(managers, [](const auto& w) { return w.expired(); });
        live = managers;
    }
    for (const auto& weak : live)
        deliver(*main, weak, [](ManagerCore& core, LocationManager& owner) {
            std::function<void(LocationManager&)> handler;
            {
                std::lock_guard lock(core.mutex);
                // Fetched at delivery, so a handler set after the change but before this turn is
                // the one called.
                handler = core.onChange;
            }
            if (handler) handler(owner);
        });
}

SimLocationService::SimLocationService(std::filesystem::path hostRoot, RunLoop& main)
    : state_(std::make_shared<State>()) {
    state_->folder = std::move(hostRoot) / "Location";
    // A plain pointer: the run loop must outlive the service and its managers, which share the
    // State.
    state_->main = &main;
}

SimLocationService::~SimLocationService() = default;

std::unique_ptr<LocationManager> SimLocationService::makeManager() {
    return std::make_unique<SimLocationManager>(state_);
}

int SimLocationService::authorizationStatus() const { return state_->status(); }

void SimLocationService::setAuthorizationStatus(int status) { state_->setStatus(status); }

void SimLocationService::setPromptAnswer(std::optional<std::string> answer) {
    if (answer) {
        writeText(state_->folder / "prompt-answer", *answer);
    } else {
        std::error_code ec;
        // With an error code passed, removing a file that is not there does nothing and does not
        // throw.
        std::filesystem::remove(state_->folder / "prompt-answer", ec);
    }
}

void SimLocationService::failUpdates(const Error& error) {
    std::vector<std::weak_ptr<ManagerCore>> live;
    {
        std::lock_guard lock(state_->mutex);
        live = state_->managers;
    }
    for (const auto& weak : live) {
        auto core = weak.lock();
        if (!core) continue;
        {
            std::lock_guard lock(core->mutex);
            // Checked now, not at delivery: a manager that stops before its turn still gets the
            // error.
            if (!core->updating) continue;
        }
        // The error is captured by value, as the caller's reference may be gone when this runs.
        deliver(*state_->main, weak, [error](ManagerCore& c, LocationManager& owner) {
            std::function<void(LocationManager&, const Error&)> handler;
            {
                std::lock_guard lock(c.mutex);
                handler = c.onError;
            }
            if (handler) handler(owner, error);
        });
    }
}

int SimLocationService::authorizationRequestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

int SimLocationService::updateStartCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->starts;
}

int SimLocationService::updateStopCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->stops;
}

int SimLocationService::updatingManagerCount() const {
    std::vector<std::weak_ptr<ManagerCore>> live;
    {
        std::lock_guard lock(state_->mutex);
        live = state_->managers;
    }
    int count = 0;
    for (const auto& weak : live)
        if (auto core = weak.lock()) {
            std::lock_guard lock(core->mutex);
            // The core can briefly outlast its manager, so the owner is checked as well.
            if (core->owner && core->updating) ++count;
        }
    return count;
}

}  // namespace nookery
