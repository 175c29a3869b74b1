#pragma once
// A one-permit semaphore taken without waiting and given back when the holder ends, on every road.

#include <atomic>
#include <chrono>
#include <functional>
#include <semaphore>
#include <string_view>

namespace vy {

// The answer of a file task (update, repair, verify, language pack) while another one runs.
inline constexpr std::string_view files_task_busy_text = "Обновление уже выполняется / Update already in progress";

class TryPermit {
public:
    explicit TryPermit(std::binary_semaphore& s) : s_(s), held_(s.try_acquire()) {}
    // Waits for the permit while `wait_while` says its holder is one worth waiting for; refuses, without
    // waiting, a holder of any other kind.
    TryPermit(std::binary_semaphore& s, const std::atomic<bool>& wait_while)
        : s_(s), held_(acquire(s, [&wait_while] { return wait_while.load(); })) {}
    // Waits for the permit until `give_up` says true; it is asked every few milliseconds.
    TryPermit(std::binary_semaphore& s, const std::function<bool()>& give_up)
        : s_(s), held_(acquire(s, [&give_up] { return !give_up(); })) {}
    ~TryPermit() {
        if (held_) s_.release();
    }
    TryPermit(const TryPermit&) = delete;
    TryPermit& operator=(const TryPermit&) = delete;
    bool held() const { return held_; }

private:
    template <class KeepWaiting>
    static bool acquire(std::binary_semaphore& s, const KeepWaiting& keep_waiting) {
        for (;;) {
            if (s.try_acquire()) return true;
            if (!keep_waiting()) return s.try_acquire();
            if (s.try_acquire_for(std::chrono::milliseconds(20))) return true;
        }
    }

    std::binary_semaphore& s_;
    bool held_;
};

// A permit taken without waiting that says so on `flag` while it is held: set once taken, cleared only after
// the permit is back, so a waiter that finds the flag clear finds the permit free, or held by another task.
class AnnouncedPermit {
public:
    AnnouncedPermit(std::binary_semaphore& s, std::atomic<bool>& flag) : s_(s), flag_(flag), held_(s.try_acquire()) {
        if (held_) flag_.store(true);
    }
    ~AnnouncedPermit() {
        if (!held_) return;
        s_.release();
        flag_.store(false);
    }
    AnnouncedPermit(const AnnouncedPermit&) = delete;
    AnnouncedPermit& operator=(const AnnouncedPermit&) = delete;
    bool held() const { return held_; }

private:
    std::binary_semaphore& s_;
    std::atomic<bool>& flag_;
    bool held_;
};

}  // namespace vy
