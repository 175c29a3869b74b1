/*
 * Hands out file indexes through an atomic counter, while each worker's slot keeps its current
 * file's remaining bytes and start time. A worker calls `take` for each file and once more after
 * its last, since only `take` moves a file's time into the ended total. The byte estimate reads
 * the slots without the mutex, so during a change it is approximate.
 */
#include "src/updates/file_queue.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace vy {
namespace {

std::int64_t steady_ns(FileQueue::TimePoint at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

// Zero workers still get one slot: `busiest_worker_bytes` reads the top of a heap that must not be
// empty.
FileQueue::FileQueue(std::vector<std::uint64_t> sizes, std::size_t workers)
    : sizes_(std::move(sizes)), workers_(std::max<std::size_t>(workers, 1)) {}

std::size_t FileQueue::take(std::size_t worker, TimePoint now) {
    InFlight& slot = workers_.at(worker);
    const std::int64_t at = steady_ns(now);
    // One lock with busy_ns, so a file that ends is never counted both as ended and as in flight.
    std::lock_guard lock(time_mutex_);
    const std::int64_t since = slot.since_ns.exchange(-1);
    if (since >= 0 && at > since) ended_ns_ += static_cast<std::uint64_t>(at - since);
    slot.left = 0;
    const std::size_t index = next_.fetch_add(1);
    if (index >= sizes_.size()) return sizes_.size();
    slot.left = sizes_[index];
    slot.since_ns = at;
    return index;
}

void FileQueue::brought(std::size_t worker, std::uint64_t bytes) {
    auto& left = workers_.at(worker).left;
    std::uint64_t now = left.load();
    // Stops at zero instead of wrapping: 30 left and 50 brought give 0. A failed exchange reloads
    // `now`, so the subtraction is redone on the fresh value.
    while (!left.compare_exchange_weak(now, now > bytes ? now - bytes : 0)) {}
}

void FileQueue::taken_back(std::size_t worker, std::uint64_t bytes) { workers_.at(worker).left += bytes; }

std::uint64_t FileQueue::busy_ns(TimePoint now) const {
    const std::int64_t at = steady_ns(now);
    std::lock_guard lock(time_mutex_);
    std::uint64_t busy = ended_ns_;
    for (const InFlight& slot : workers_) {
        const std::int64_t since = slot.since_ns.load();
        if (since >= 0 && at > since) busy += static_cast<std::uint64_t>(at - since);
    }
    return busy;
}

std::uint64_t FileQueue::busiest_worker_bytes() const {
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> loads;
    std::uint64_t busiest = 0;
    for (const InFlight& slot : workers_) {
        const std::uint64_t load = slot.left.load();
        loads.push(load);
        busiest = std::max(busiest, load);
    }
    // The counter passes the end when workers find no file, hence the `min`. Loads 5 and 2 with
    // files 4 and 1 waiting: 4 joins 2, 1 joins 5, the answer is 6.
    for (std::size_t i = std::min(next_.load(), sizes_.size()); i < sizes_.size(); ++i) {
        const std::uint64_t load = loads.top() + sizes_[i];
        loads.pop();
        loads.push(load);
        busiest = std::max(busiest, load);
    }
    return busiest;
}

}  // namespace vy
