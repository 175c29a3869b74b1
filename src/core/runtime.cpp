#include "src/core/runtime.h"

#include "src/core/elastic_pool.h"

#include <thread>

namespace vy {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

void spawn_task(std::function<void()> task) {
    // Never destroyed: detached background tasks may still run while static objects are torn down at exit.
    static ElasticPool* const pool = new ElasticPool();
    pool->submit(std::move(task));
}

}  // namespace vy
