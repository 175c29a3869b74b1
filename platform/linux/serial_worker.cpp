/*
 * Runs jobs one after another on a single thread that is started by the first accepted job.
 * `submit` puts a job into a bounded queue and `work` takes it out; a job that will not run has
 * its `dropped` callback called instead. The mutex guards the queue, the stop flag and the
 * thread's start, and callbacks run outside it, so they may submit again.
 */
#include "platform/serial_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace vy::platform {
namespace {

struct Queued {
    SerialWorker::Job run;
    SerialWorker::Job dropped;
};

void call_quietly(const SerialWorker::Job& job) noexcept {
    try {
        if (job) job();
    } catch (...) {}
}

}  // namespace

struct SerialWorker::Shared {
    std::size_t capacity = 0;
    WhenFull when_full = WhenFull::drop_newest;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> waiting;
    std::thread thread;
    bool stopping = false;

    void work() {
        for (;;) {
            Queued job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !waiting.empty(); });
                // Stopping wins over waiting jobs: the destructor has already taken those out to
                // drop them.
                if (stopping) return;
                job = std::move(waiting.front());
                waiting.pop_front();
            }
            call_quietly(job.run);
        }
    }
};

SerialWorker::SerialWorker(std::size_t capacity, WhenFull when_full) : shared_(std::make_shared<Shared>()) {
    shared_->capacity = capacity;
    shared_->when_full = when_full;
}

SerialWorker::~SerialWorker() {
    std::deque<Queued> left;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        // Taken out under the lock, so the worker can't start one of these. Their `dropped` calls
        // come after the join, when the job that was running has finished.
        left.swap(shared_->waiting);
    }
    shared_->wake.notify_all();
    if (shared_->thread.joinable()) shared_->thread.join();
    for (const Queued& job : left) call_quietly(job.dropped);
}

void SerialWorker::submit(Job run, Job dropped) noexcept {
    Queued job{std::move(run), std::move(dropped)};
    Job refused;
    bool queued = false;
    try {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->stopping && shared_->capacity > 0) {
            // The raw pointer is enough for the thread, because the destructor joins it before
            // `shared_` goes.
            if (!shared_->thread.joinable())
                shared_->thread = std::thread([shared = shared_.get()] { shared->work(); });
            // A failed push leaves the job as it was (its parts move without throwing).
            if (shared_->waiting.size() < shared_->capacity) {
                shared_->waiting.push_back(std::move(job));
                queued = true;
            } else if (shared_->when_full == WhenFull::replace_oldest) {
                // Pushing before popping means a failed push loses nothing already queued. With
                // capacity 2 and A, B waiting, submitting C gives A, B, C, then B, C, and A's
                // `dropped` is called.
                shared_->waiting.push_back(std::move(job));
                refused = std::move(shared_->waiting.front().dropped);
                shared_->waiting.pop_front();
                queued = true;
            }
        }
    } catch (...) {
        // No thread or no memory for the job: it never runs.
    }
    if (queued) {
        shared_->wake.notify_one();
    } else {
        refused = std::move(job.dropped);
    }
    // Empty unless something was turned away, and an empty callback is skipped. It runs on the
    // submitting thread.
    call_quietly(refused);
}

}  // namespace vy::platform
