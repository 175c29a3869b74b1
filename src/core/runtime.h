#pragma once
// The async runtime of the back end: async commands and background tasks run on one elastic pool (an idle
// thread is reused, a new one started only when none is idle: a command may wait minutes, a fixed pool would
// starve, and a thread per call costs the page bridge a millisecond), and every wait and every "now" goes
// through one injectable clock so tests never sleep through long waits.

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

// Runs `task` at once on the process's elastic pool. An exception escaping `task` is logged as "PANIC: ..." and
// ends that task only.
void spawn_task(std::function<void()> task);

}  // namespace vy
