#pragma once
// The pause and cancel flags of the running file task, shared by its command and every download, verify and
// copy worker; the task commands set them from the page.

#include <atomic>

namespace vy {

// Shared by the task commands and every download, verify and copy worker.
struct TaskControl {
    std::atomic<bool> paused{false};
    std::atomic<bool> cancelled{false};
};

}  // namespace vy
