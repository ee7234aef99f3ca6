#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace nookery {

// The receipt that travels with a backup the persistence manager hands on: whoever receives the backup marks
// it adopted when it takes the backup's contexts over. Copies share one receipt; when the last copy is gone
// the answer goes back, so a backup that nobody received, or that the receiver refused, counts as not adopted.
class BackupHandOff {
public:
    // A receipt that answers nobody.
    BackupHandOff() = default;
    explicit BackupHandOff(std::function<void(bool adopted)> answer)
        : state_(std::make_shared<State>(std::move(answer))) {}

    void markAdopted() const {
        if (state_) state_->adopted.store(true);
    }

private:
    struct State {
        explicit State(std::function<void(bool)> a) : answer(std::move(a)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() {
            if (answer) answer(adopted.load());
        }
        std::function<void(bool)> answer;
        std::atomic<bool> adopted{false};
    };
    std::shared_ptr<State> state_;
};

}  // namespace nookery
