#include "src/core/elastic_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

namespace vy {
namespace {

// Waits, without any time limit of its own, until the pool reports `count` idle threads.
void wait_until_idle(const ElasticPool& pool, std::size_t count) {
    while (pool.idle_threads() != count) std::this_thread::yield();
}

TEST(ElasticPool, AnIdleThreadTakesTheNextTaskInsteadOfANewOne) {
    ElasticPool pool;
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        pool.submit([&] { ++ran; });
        wait_until_idle(pool, 1);
    }
    EXPECT_EQ(ran.load(), 50);
    EXPECT_EQ(pool.threads_started(), 1u);
    // A task that throws ends that task only: its thread goes on serving.
    pool.submit([] { throw std::runtime_error("broken task"); });
    wait_until_idle(pool, 1);
    std::promise<void> after;
    pool.submit([&] { after.set_value(); });
    after.get_future().wait();
    EXPECT_EQ(pool.threads_started(), 1u);
}

TEST(ElasticPool, TasksThatAllWaitForEachOtherAllRunAtOnce) {
    // Each task waits until every other one has started: with any fixed number of threads below the
    // number of tasks this never finishes.
    constexpr int tasks = 64;
    ElasticPool pool;
    std::latch all_started(tasks);
    std::latch all_done(tasks);
    for (int i = 0; i < tasks; ++i)
        pool.submit([&] {
            all_started.arrive_and_wait();
            all_done.count_down();
        });
    all_done.wait();
    EXPECT_EQ(pool.threads_started(), static_cast<std::size_t>(tasks));
    wait_until_idle(pool, tasks);
    // With every thread idle again, a second wave reuses them all.
    std::latch second_wave(tasks);
    for (int i = 0; i < tasks; ++i) pool.submit([&] { second_wave.arrive_and_wait(); });
    wait_until_idle(pool, tasks);
    EXPECT_EQ(pool.threads_started(), static_cast<std::size_t>(tasks));
}

TEST(ElasticPool, ATaskThatWaitsLongHoldsBackNoOther) {
    ElasticPool pool;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> long_task_finished{false};
    pool.submit([&, released] {
        released.wait();
        long_task_finished = true;
    });
    for (int i = 0; i < 20; ++i) {
        std::promise<void> done;
        pool.submit([&] { done.set_value(); });
        done.get_future().wait();
        wait_until_idle(pool, 1);
    }
    EXPECT_FALSE(long_task_finished.load());
    EXPECT_EQ(pool.live_threads(), 2u);  // the waiting one and one reused for the short tasks
    release.set_value();
    wait_until_idle(pool, 2);
    EXPECT_TRUE(long_task_finished.load());
}

TEST(ElasticPool, DestructionWaitsForRunningTasksAndEndsEveryThread) {
    std::atomic<int> finished{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread releaser;
    {
        ElasticPool pool;
        std::latch started(3);
        for (int i = 0; i < 3; ++i)
            pool.submit([&, released] {
                started.count_down();
                released.wait();
                ++finished;
            });
        started.wait();
        releaser = std::thread([&] { release.set_value(); });
    }
    releaser.join();
    EXPECT_EQ(finished.load(), 3);
}

}  // namespace
}  // namespace vy
