#pragma once

#include "foundation/Executor.h"

#include <memory>

namespace nookery {

// The one queue of every move between the Desktop and the hidden storage folder: the file phase of a switch,
// an edit applied at once, bringing every hidden item back and bringing a deleted context's items back. Blocks
// run one at a time, in the order they were asked for, so two of them never race for the same numbered name
// and a later request is never undone by an earlier one that happens to run late.
//
// A switch asks for its place when it starts, but its file phase can only run once the Dock phases before it
// are done. `reserve` keeps that place: everything asked for after it waits until the place is filled (or
// given up, which happens by itself when the last copy of the slot goes away unfilled), so an edit made while a
// switch restarts the Dock runs after the switch's file phase, not before it.
class DesktopWorkQueue {
public:
    // `serial` is the serial queue the blocks run on.
    explicit DesktopWorkQueue(std::shared_ptr<Queue> serial);
    ~DesktopWorkQueue();
    DesktopWorkQueue(const DesktopWorkQueue&) = delete;
    DesktopWorkQueue& operator=(const DesktopWorkQueue&) = delete;

    struct Entry;
    struct State;

    // A reserved place. Copies share the one place; filling it a second time does nothing.
    class Slot {
    public:
        Slot() = default;
        // Runs `task` in the reserved place. Safe from any thread.
        void fill(Task task) const;
        // Gives the place up without work; the blocks behind it go on.
        void release() const { fill(nullptr); }
        explicit operator bool() const { return holder_ != nullptr; }

        struct Holder;

    private:
        friend class DesktopWorkQueue;
        explicit Slot(std::shared_ptr<Holder> holder) : holder_(std::move(holder)) {}
        std::shared_ptr<Holder> holder_;
    };

    // Appends a block. Safe from any thread.
    void submit(Task task);
    // Appends a place to be filled later. Safe from any thread.
    Slot reserve();
    // Runs `task` on the serial queue and returns once it has run (at once when called from a block of this
    // queue). The blocks already able to run go first, but it does not wait behind a place not yet filled:
    // that place may be waiting for work the caller's own thread still has to do (a switch goes on through the
    // main queue). So it suits only short work that leaves alone what the blocks it overtakes will move.
    void runAheadAndWait(Executor& executor, Task task);
    // True while the calling code runs as a block of this queue.
    bool isCurrent() const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace nookery
