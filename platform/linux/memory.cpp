#include "platform/memory.h"

#include <malloc.h>

namespace vy::platform {

void hand_back_large_blocks() {
    // A threshold set by hand stays put: freeing a block no longer raises it.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

void give_back_free_memory() { malloc_trim(0); }

}  // namespace vy::platform
