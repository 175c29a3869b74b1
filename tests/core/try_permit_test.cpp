// The permit of the file tasks as the language pack announces it: a task that waits behind language packs
// is never refused while they come and go, and one behind a task of another kind is refused at once.

#include "src/core/try_permit.h"

#include <gtest/gtest.h>

#include <atomic>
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
            const TryPermit waiter(permit, packs);
            (waiter.held() ? served : refused).fetch_add(1);
        }
    });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(refused.load(), 0) << "of " << refused.load() + served.load() << " waits";
    EXPECT_FALSE(packs.raised());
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
    const TryPermit waiter(permit, packs);
    EXPECT_FALSE(waiter.held());
}

}  // namespace
}  // namespace vy
