#pragma once
// One thread that runs jobs one after another, in the order they came, behind a bounded queue: whatever
// waits on a slow or hung peer (a notification service, a browser opener, the Discord channel) holds one
// thread and a few queued jobs, never a thread per request.

#include <cstddef>
#include <functional>
#include <memory>

namespace vy::platform {

class SerialWorker {
public:
    using Job = std::function<void()>;

    // What a job that finds the queue full does: it is dropped itself, or it takes the place of the job
    // that has waited longest (the latest request wins: a queue of one then holds only the last wish).
    enum class WhenFull { drop_newest, replace_oldest };

    SerialWorker(std::size_t capacity, WhenFull when_full);
    // Waits for the running job; those still waiting are dropped.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `run` behind the running job. `dropped` is called instead when the job will never run: at once
    // on the caller's thread when it finds the queue full (drop_newest) or no thread can be started; on the
    // caller's thread of the job that replaced it (replace_oldest); from the destructor for a job still
    // waiting. Exactly one of the two is called; what either throws is swallowed. The thread starts with
    // the first job, so a process that never asks has none.
    void submit(Job run, Job dropped = {}) noexcept;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace vy::platform
