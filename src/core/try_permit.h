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

// Whether a task of one kind holds a permit. Each such task raises it before it tries for the permit and
// lowers it once that permit is back (or was never had): while one of them holds the permit the sign is up,
// whatever another of its kind does meanwhile, and a sign that is down means the holder is of another kind.
class HolderSign {
public:
    bool raised() const { return raised_by_.load() > 0; }

private:
    friend class AnnouncedPermit;
    std::atomic<int> raised_by_{0};
};

class TryPermit {
public:
    explicit TryPermit(std::binary_semaphore& s) : s_(s), held_(s.try_acquire()) {}
    // Waits for the permit while `wait_while` says its holder is one worth waiting for; refuses, without
    // waiting, a holder of any other kind.
    TryPermit(std::binary_semaphore& s, const HolderSign& wait_while)
        : s_(s), held_(acquire(s, [&wait_while] { return wait_while.raised(); })) {}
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

// A permit taken without waiting that `sign` announces from before it is tried for until after it is back, so
// no waiter finds it held by this task with the sign down.
class AnnouncedPermit {
public:
    AnnouncedPermit(std::binary_semaphore& s, HolderSign& sign) : s_(s), sign_(sign), held_(raise_and_try(s, sign)) {}
    ~AnnouncedPermit() {
        if (!held_) return;
        s_.release();
        sign_.raised_by_.fetch_sub(1);
    }
    AnnouncedPermit(const AnnouncedPermit&) = delete;
    AnnouncedPermit& operator=(const AnnouncedPermit&) = delete;
    bool held() const { return held_; }

private:
    static bool raise_and_try(std::binary_semaphore& s, HolderSign& sign) {
        sign.raised_by_.fetch_add(1);
        if (s.try_acquire()) return true;
        sign.raised_by_.fetch_sub(1);
        return false;
    }

    std::binary_semaphore& s_;
    HolderSign& sign_;
    bool held_;
};

}  // namespace vy
