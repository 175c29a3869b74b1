// The permit of the file tasks as the language pack announces it: a task that waits behind language packs
// is never refused while they come and go, and one behind a task of another kind is refused at once.

#include "src/core/try_permit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <semaphore>
#include <thread>
#include <vector>

namespace vy {
namespace {

// Two language packs take the permit in turn, back to back, while a third task waits for it again and again:
// the moments when one pack hands over to the next, or has the permit without having said so, are where a
// waiter could find the permit taken and the sign down.
TEST(AnnouncedPermit, AWaiterBehindLanguagePacksIsNeverRefusedWhileTheyComeAndGo) {
    std::binary_semaphore permit{1};
    HolderSign packs;
    WaitLine line;
    std::atomic<int> packs_left{2};
    std::atomic<int> refused{0};
    std::atomic<int> served{0};

    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20'000; ++i) {
                const AnnouncedPermit pack(permit, packs);
                if (pack.held()) std::this_thread::yield();
            }
            packs_left.fetch_sub(1);
        });
    }
    threads.emplace_back([&] {
        while (packs_left.load() > 0) {
            const LinedPermit waiter(permit, packs, line);
            (waiter.held() ? served : refused).fetch_add(1);
        }
    });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(refused.load(), 0) << "of " << refused.load() + served.load() << " waits";
    EXPECT_FALSE(packs.raised());
}

// A pack held at each moment of its hand-over, while a task that waits behind packs tries for the permit: it
// must find the sign up or the permit free, never the permit taken with the sign down.
TEST(AnnouncedPermit, AWaiterMeetingAPackAtEitherMomentOfItsHandOverIsServed) {
    for (const auto moment : {HolderSign::Moment::raised_before_try, HolderSign::Moment::released_before_lowering}) {
        SCOPED_TRACE(moment == HolderSign::Moment::raised_before_try ? "raised, not yet tried"
                                                                     : "released, not yet lowered");
        std::binary_semaphore permit{1};
        HolderSign packs;
        std::binary_semaphore there{0}, go_on{0};
        packs.at_moment = [&](HolderSign::Moment reached) {
            if (reached != moment) return;
            there.release();
            go_on.acquire();
        };
        std::thread pack([&] { const AnnouncedPermit held(permit, packs); });
        there.acquire();
        {
            WaitLine line;
            const LinedPermit waiter(permit, packs, line);
            EXPECT_TRUE(waiter.held());
        }
        go_on.release();
        pack.join();
        EXPECT_FALSE(packs.raised());
    }
}

bool soon(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Two tasks wait behind a pack, one after the other: once the pack ends each has its turn in the order they
// came, the second after the first has given the permit back, long after the pack's sign went down.
TEST(LinedPermit, TasksWaitingBehindAPackTakeTheirTurnsInTheOrderTheyCame) {
    std::binary_semaphore permit{1};
    HolderSign packs;
    WaitLine line;
    std::optional<AnnouncedPermit> pack;
    pack.emplace(permit, packs);
    ASSERT_TRUE(pack->held());

    std::mutex mutex;
    std::vector<std::string> turns;
    const auto take_turn = [&](const char* name, std::binary_semaphore* hold) {
        const LinedPermit waiter(permit, packs, line);
        {
            const std::lock_guard lock(mutex);
            turns.push_back(std::string(name) + (waiter.held() ? "" : " refused"));
        }
        if (hold != nullptr) hold->acquire();
    };
    std::binary_semaphore first_may_end{0};
    std::thread first(take_turn, "first", &first_may_end);
    ASSERT_TRUE(soon([&] { return line.waiting() == 1; }));
    std::thread second(take_turn, "second", nullptr);
    ASSERT_TRUE(soon([&] { return line.waiting() == 2; }));

    pack.reset();
    ASSERT_TRUE(soon([&] {
        const std::lock_guard lock(mutex);
        return !turns.empty();
    }));
    first_may_end.release();
    first.join();
    second.join();
    EXPECT_EQ(turns, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(line.waiting(), 0u);
}

// A second pack that cannot have the permit leaves the first one's sign up; a task of another kind holding the
// permit leaves it down, so a waiter is refused without waiting, even after a pack failed to get it.
TEST(AnnouncedPermit, OnlyAPackThatHoldsThePermitKeepsTheSignUp) {
    std::binary_semaphore permit{1};
    HolderSign packs;
    {
        const AnnouncedPermit first(permit, packs);
        ASSERT_TRUE(first.held());
        {
            const AnnouncedPermit second(permit, packs);
            EXPECT_FALSE(second.held());
        }
        EXPECT_TRUE(packs.raised());
    }
    EXPECT_FALSE(packs.raised());

    const TryPermit update(permit);
    ASSERT_TRUE(update.held());
    {
        const AnnouncedPermit pack(permit, packs);
        EXPECT_FALSE(pack.held());
    }
    EXPECT_FALSE(packs.raised());
    WaitLine line;
    const LinedPermit waiter(permit, packs, line);
    EXPECT_FALSE(waiter.held());
    EXPECT_EQ(line.waiting(), 0u);
}

}  // namespace
}  // namespace vy
