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
    // Counts the player's cancels, so a command that waited for its turn, or a step that is not a file task
    // (the manifest fetch), can tell one came meanwhile from a flag an earlier task left or has cleared since.
    std::atomic<std::uint64_t> cancel_requests{0};

    void cancel() {
        cancelled.store(true);
        cancel_requests.fetch_add(1);
    }
};

}  // namespace vy
