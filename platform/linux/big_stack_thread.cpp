/*
 * Runs a job to its end on a temporary thread with a stack size the caller picks, blocking the
 * caller meanwhile.
 */
#include "platform/big_stack_thread.h"

#include <cstring>
#include <pthread.h>
#include <string>

namespace vy::platform {

Result<void> run_on_big_stack(std::size_t stack_size, const std::function<void()>& job) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        +[](void* p) -> void* {
            (*static_cast<const std::function<void()>*>(p))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&job));
    pthread_attr_destroy(&attr);
    if (rc != 0) return Error(std::string(std::strerror(rc)));
    // The thread holds only a pointer to the caller's `job`, so returning before the join could
    // leave it dangling.
    pthread_join(thread, nullptr);
    return ok();
}

}  // namespace vy::platform
