#pragma once

namespace nookery {

class Queue;

// The queue whose task the calling thread is running, or null outside any queue's task. Every executor sets
// it around the tasks it runs, which is how a queue answers `isCurrent` (the queue-specific key of a queue).
const Queue* currentQueue();

// Marks the calling thread as running a task of `queue` for the life of the object; restores the previous mark
// afterwards, so a task that runs another queue's work inline nests correctly.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const Queue* queue);
    ~CurrentQueueScope();
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    const Queue* previous_;
};

}  // namespace nookery
