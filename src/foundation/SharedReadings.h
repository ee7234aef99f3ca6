#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace nookery {

// Readings of something stored that changes now and then (a file), shared by the requests that come together.
// A stamp tells one stored version from another (for a file: its identity, size and time of writing); taken
// before a reading, it names the version that reading sees or an older one.
//
// One reading runs at a time. A request that comes while one is under way waits for it without holding a thread:
// the thread that reads answers it, with that reading when its own stamp is the reading's (nothing changed between
// the two), else with a reading that begins after it came. The last reading is kept and answers at once every
// request whose stamp is its own. So a request is never answered with a version older than the one stored when it
// came, and requests that come together cost one reading, not one each: what a reading holds while it runs is held
// once.
//
// `read` must not throw. Answers run on the requesting thread or on the reading one.
template <class Stamp, class Value>
class SharedReadings {
public:
    using Answer = std::function<void(const Value&)>;

    SharedReadings(std::function<Stamp()> stamp, std::function<Value()> read)
        : stamp_(std::move(stamp)), read_(std::move(read)) {}

    void request(Answer answer) {
        Stamp stamp = stamp_();
        std::shared_ptr<const Value> kept;
        {
            std::lock_guard lock(mutex_);
            if (kept_ && keptStamp_ == stamp) {
                kept = kept_;
            } else if (underWay_) {
                waiting_.push_back({std::move(stamp), std::move(answer)});
                return;
            } else {
                underWay_ = true;
            }
        }
        if (kept) {
            answer(*kept);
            return;
        }
        std::vector<Waiting> answering;
        answering.push_back({stamp, std::move(answer)});
        readFor(std::move(stamp), std::move(answering));
    }

private:
    struct Waiting {
        Stamp stamp;
        Answer answer;
    };

    // Reads for `answering` (who all came before `stamp` was taken), then for whoever came meanwhile and needs a
    // newer reading, until no one waits.
    void readFor(Stamp stamp, std::vector<Waiting> answering) {
        for (;;) {
            auto value = std::make_shared<const Value>(read_());
            std::vector<Waiting> later;
            {
                std::lock_guard lock(mutex_);
                keptStamp_ = stamp;
                kept_ = value;
                for (auto& waiting : waiting_)
                    (waiting.stamp == stamp ? answering : later).push_back(std::move(waiting));
                waiting_.clear();
                if (later.empty()) underWay_ = false;
            }
            for (auto& waiting : answering) waiting.answer(*value);
            if (later.empty()) return;
            // Taken after every one of them came: this reading sees what was stored when they did.
            stamp = stamp_();
            answering = std::move(later);
        }
    }

    const std::function<Stamp()> stamp_;
    const std::function<Value()> read_;
    std::mutex mutex_;
    bool underWay_ = false;
    std::vector<Waiting> waiting_;
    std::optional<Stamp> keptStamp_;
    std::shared_ptr<const Value> kept_;
};

}  // namespace nookery
