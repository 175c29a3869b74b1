#include "src/core/elastic_pool.h"

#include "src/core/log.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace vy {

// Held by the pool and by every worker, so a worker finishing after the pool's destructor returned still
// touches live memory.
struct ElasticPool::Shared {
    std::chrono::milliseconds idle_timeout;
    mutable std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable all_ended;
    // Every queued task has an idle thread reserved for it: `idle` counts only the unreserved ones.
    std::deque<std::function<void()>> queue;
    std::size_t idle = 0;
    std::size_t live = 0;
    std::size_t started = 0;
    bool stopping = false;
};

namespace {

void run_guarded(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        log_line(std::string("PANIC: ") + e.what());
    } catch (...) {
        log_line("PANIC: unknown exception");
    }
}

}  // namespace

ElasticPool::ElasticPool(std::chrono::milliseconds idle_timeout) : shared_(std::make_shared<Shared>()) {
    shared_->idle_timeout = idle_timeout;
}

ElasticPool::~ElasticPool() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->work_ready.notify_all();
    shared_->all_ended.wait(lock, [&] { return shared_->live == 0; });
}

void ElasticPool::submit(std::function<void()> task) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->idle > 0) {
        --shared_->idle;
        shared_->queue.push_back(std::move(task));
        shared_->work_ready.notify_one();
        return;
    }
    ++shared_->live;
    ++shared_->started;
    lock.unlock();
    try {
        std::thread([shared = shared_, first = std::move(task)]() mutable {
            run_guarded(first);
            first = nullptr;  // the task's captures end with the task, not with the thread
            std::unique_lock lock(shared->mutex);
            for (;;) {
                ++shared->idle;
                shared->work_ready.wait_for(lock, shared->idle_timeout,
                                            [&] { return !shared->queue.empty() || shared->stopping; });
                if (shared->queue.empty()) {
                    // Timed out, or stopping, with nothing reserved for this thread.
                    --shared->idle;
                    break;
                }
                auto next = std::move(shared->queue.front());
                shared->queue.pop_front();
                lock.unlock();
                run_guarded(next);
                next = nullptr;
                lock.lock();
            }
            if (--shared->live == 0) shared->all_ended.notify_all();
        }).detach();
    } catch (...) {
        lock.lock();
        --shared_->live;
        --shared_->started;
        throw;
    }
}

std::size_t ElasticPool::idle_threads() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->idle;
}

std::size_t ElasticPool::live_threads() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->live;
}

std::size_t ElasticPool::threads_started() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->started;
}

}  // namespace vy
