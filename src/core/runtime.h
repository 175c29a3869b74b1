#pragma once
// The async runtime of the back end: each async command and background task runs on a thread of its own
// (a command may wait minutes; a fixed pool would starve), and every wait and every "now" goes through
// one injectable clock so tests never sleep through long waits.

#include <chrono>
#include <functional>
#include <memory>

namespace vy {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    virtual std::chrono::system_clock::time_point wall_now() const = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The real clocks and a real sleep.
std::shared_ptr<Clock> system_clock();

// Runs `task` on a detached thread of its own. An exception escaping `task` is logged as "PANIC: ..." and
// ends that task only.
void spawn_task(std::function<void()> task);

}  // namespace vy
