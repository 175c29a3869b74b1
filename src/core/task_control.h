#pragma once
// The pause and cancel flags of the running file task, shared by its command and every download, verify and
// copy worker; the task commands set them from the page.

#include <atomic>
#include <cstdint>

namespace vy {

// Shared by the task commands and every download, verify and copy worker.
struct TaskControl {
    std::atomic<bool> paused{false};
    std::atomic<bool> cancelled{false};
    // Counts the cancels asked for, so a step that is not a file task (the manifest fetch) can tell a cancel
    // given while it runs from a flag left set by an earlier task.
    std::atomic<std::uint64_t> cancel_requests{0};
};

}  // namespace vy
