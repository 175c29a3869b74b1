#pragma once
// Running one job on a thread of its own with a stack of a chosen size, waited for to its end.

#include "records/error.h"

#include <cstddef>
#include <functional>

namespace vy::platform {

// Runs `job` on a new thread whose stack holds `stack_size` bytes and waits for it. Fails with the system's
// text, without running the job, when no such thread can be made.
Result<void> run_on_big_stack(std::size_t stack_size, const std::function<void()>& job);

}  // namespace vy::platform
