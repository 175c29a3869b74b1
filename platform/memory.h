#pragma once
// The process's heap as the system sees it.

namespace vy::platform {

// From now on every large block is taken from the system on its own and handed back as soon as it is freed.
// The allocator otherwise keeps a pool per thread and, once a large block has been freed, serves the next
// ones from those pools: a large reply read on each of many threads would stay resident in each pool after
// it is gone.
void hand_back_large_blocks();

// Hands the memory that is free in the allocator's pools back to the system now. Many small blocks freed at
// once (the values of a large reply read into records) would otherwise stay resident in the pools of the
// threads that took them.
void give_back_free_memory();

}  // namespace vy::platform
