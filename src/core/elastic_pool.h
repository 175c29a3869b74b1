#pragma once
// A pool of threads that grows on demand: a task goes to an idle thread when there is one, otherwise to a new
// thread, so a task that waits for minutes never holds back another; a thread idle for `idle_timeout` ends.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vy {

class ElasticPool {
public:
    explicit ElasticPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
    // Lets the queued and running tasks finish and waits for every thread to end.
    ~ElasticPool();
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    // Runs `task` at once on an idle or a new thread. An exception escaping `task` is logged as "PANIC: ..."
    // and ends that task only. Throws std::system_error when no thread can be started.
    void submit(std::function<void()> task);

    std::size_t idle_threads() const;
    std::size_t live_threads() const;
    // Threads started since construction: stays put while idle threads take the work.
    std::size_t threads_started() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vy
