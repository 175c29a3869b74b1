#pragma once
// A value behind a blocking mutex that remembers a holder which broke off with an exception: from then on
// nobody gets the value again, since it may be half-changed.

#include <exception>
#include <mutex>
#include <utility>

namespace vy {

template <class T>
class PoisonGuarded {
public:
    // Calls f(value) under the lock and answers true; when poisoned, answers false without calling f.
    // An exception out of f poisons the value for good and passes on.
    template <class F>
    bool with(F&& f) {
        std::lock_guard lock(mutex_);
        if (poisoned_) return false;
        const PoisonOnUnwind guard{poisoned_, std::uncaught_exceptions()};
        std::forward<F>(f)(value_);
        return true;
    }

    bool poisoned() {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

private:
    struct PoisonOnUnwind {
        bool& flag;
        int exceptions_before;
        ~PoisonOnUnwind() {
            if (std::uncaught_exceptions() > exceptions_before) flag = true;
        }
    };

    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace vy
