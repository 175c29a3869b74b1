#pragma once
// A one-permit semaphore taken without waiting and given back when the holder ends, on every road.

#include <atomic>
#include <chrono>
#include <cstdint>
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

    // The two moments of a holder at which a waiter must still find the sign up: raised but the permit not
    // yet tried for, and the permit given back but the sign not yet lowered.
    enum class Moment { raised_before_try, released_before_lowering };
    // Test seam: called by each holder at those moments, so a test can hold it there.
    std::function<void(Moment)> at_moment;

private:
    friend class AnnouncedPermit;
    void reached(Moment moment) const {
        if (at_moment) at_moment(moment);
    }
    std::atomic<int> raised_by_{0};
};

class TryPermit {
public:
    // Takes the permit when it is free, without waiting.
    explicit TryPermit(std::binary_semaphore& s) : s_(s), held_(s.try_acquire()) {}
    // Waits for the permit until `give_up` says true; it is asked every few milliseconds.
    static TryPermit waiting_until(std::binary_semaphore& s, const std::function<bool()>& give_up) {
        return TryPermit(s, acquire(s, [&give_up] { return !give_up(); }));
    }
    ~TryPermit() {
        if (held_) s_.release();
    }
    TryPermit(const TryPermit&) = delete;
    TryPermit& operator=(const TryPermit&) = delete;
    bool held() const { return held_; }

private:
    friend class LinedPermit;
    TryPermit(std::binary_semaphore& s, bool held) : s_(s), held_(held) {}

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
        sign_.reached(HolderSign::Moment::released_before_lowering);
        sign_.raised_by_.fetch_sub(1);
    }
    AnnouncedPermit(const AnnouncedPermit&) = delete;
    AnnouncedPermit& operator=(const AnnouncedPermit&) = delete;
    bool held() const { return held_; }

private:
    static bool raise_and_try(std::binary_semaphore& s, HolderSign& sign) {
        sign.raised_by_.fetch_add(1);
        sign.reached(HolderSign::Moment::raised_before_try);
        if (s.try_acquire()) return true;
        sign.raised_by_.fetch_sub(1);
        return false;
    }

    std::binary_semaphore& s_;
    HolderSign& sign_;
    bool held_;
};

// The order in which the tasks that met an announced holder take their turns.
class WaitLine {
public:
    // Tasks in the line, the one whose turn it is included.
    std::uint64_t waiting() const { return next_.load() - served_.load(); }

private:
    friend class LinedPermit;
    std::atomic<std::uint64_t> next_{0};
    std::atomic<std::uint64_t> served_{0};
};

// A permit waited for while `sign` says its holder is one worth waiting for, the tasks that wait taking their
// turns in `line` in the order they came: the first has the permit when the holder gives it back, the next once
// the first has given it back in turn. A holder of any other kind is refused without waiting.
class LinedPermit {
public:
    LinedPermit(std::binary_semaphore& s, const HolderSign& sign, WaitLine& line)
        : s_(s), line_(line), held_(s.try_acquire()) {
        if (held_ || !sign.raised()) {
            held_ = held_ || s.try_acquire();
            return;
        }
        ticket_ = line.next_.fetch_add(1);
        in_line_ = true;
        for (std::uint64_t served = line.served_.load(); served != ticket_; served = line.served_.load())
            line.served_.wait(served);
        held_ = TryPermit::acquire(s, [&sign] { return sign.raised(); });
    }
    ~LinedPermit() {
        if (held_) s_.release();
        if (!in_line_) return;
        line_.served_.fetch_add(1);
        line_.served_.notify_all();
    }
    LinedPermit(const LinedPermit&) = delete;
    LinedPermit& operator=(const LinedPermit&) = delete;
    bool held() const { return held_; }

private:
    std::binary_semaphore& s_;
    WaitLine& line_;
    bool held_;
    bool in_line_ = false;
    std::uint64_t ticket_ = 0;
};

}  // namespace vy
