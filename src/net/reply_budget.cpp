#include "src/net/reply_budget.h"

#include "platform/memory.h"
#include "src/net/site_request.h"

#include <algorithm>

namespace vy {
ReplyBudget::ReplyBudget(std::uint64_t total_bytes, std::uint64_t small_room, std::uint64_t small_size)
    : large_(std::max<std::uint64_t>(total_bytes, 1)),
      small_(std::max<std::uint64_t>(small_room, 1)),
      small_reply_(std::min(small_size, small_.total)) {}

ReplyBudget::Hold::Hold(Hold&& other) noexcept : budget_(other.budget_), pool_(other.pool_), bytes_(other.bytes_) {
    other.budget_ = nullptr;
}

ReplyBudget::Hold::~Hold() {
    if (budget_ == nullptr) return;
    // Before the share goes back, so the next reply is read into memory already handed back.
    if (bytes_ >= large_reply) platform::give_back_free_memory();
    budget_->give_back(*pool_, bytes_);
}

void ReplyBudget::Hold::keep_only(std::uint64_t bytes) {
    if (budget_ == nullptr || bytes >= bytes_) return;
    budget_->give_back(*pool_, bytes_ - bytes);
    bytes_ = bytes;
}

std::optional<ReplyBudget::Hold> ReplyBudget::take(std::uint64_t needed, std::uint64_t most,
                                                   std::optional<Clock::time_point> until) {
    most = std::max(most, needed);
    const bool small = needed <= small_reply_;
    const std::uint64_t bytes = small ? std::min(most, small_reply_) : std::min(most, large_.total);
    // A body of no bytes (a HEAD's, an empty reply's) is read at once, never behind a large one.
    if (bytes == 0) return Hold(nullptr, nullptr, 0);
    Pool& pool = small ? small_ : large_;
    std::unique_lock lock(mutex_);
    const auto place = pool.queue.insert(pool.queue.end(), bytes);
    const auto turn = [&] { return pool.queue.begin() == place && pool.held + bytes <= pool.total; };
    bool came = true;
    if (until) {
        came = changed_.wait_until(lock, *until, turn);
    } else {
        changed_.wait(lock, turn);
    }
    pool.queue.erase(place);
    if (came) pool.held += bytes;
    lock.unlock();
    // The next in line may fit now, also when this one gave up.
    changed_.notify_all();
    if (!came) return std::nullopt;
    return Hold(this, &pool, bytes);
}

void ReplyBudget::give_back(Pool& pool, std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        pool.held -= bytes;
    }
    changed_.notify_all();
}

ReplyBudget& site_reply_budget() {
    static ReplyBudget budget(site_reply_limit, 16 * small_reply, small_reply);
    return budget;
}

}  // namespace vy
