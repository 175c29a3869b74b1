#include "src/net/reply_budget.h"

#include "platform/memory.h"
#include "src/net/site_request.h"

#include <algorithm>

namespace vy {
ReplyBudget::ReplyBudget(std::uint64_t total_bytes) : total_(std::max<std::uint64_t>(total_bytes, 1)) {}

ReplyBudget::Hold::Hold(Hold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
    other.budget_ = nullptr;
}

ReplyBudget::Hold::~Hold() {
    if (budget_ == nullptr) return;
    // Before the share goes back, so the next reply is read into memory already handed back.
    if (bytes_ >= large_reply) platform::give_back_free_memory();
    budget_->give_back(bytes_);
}

void ReplyBudget::Hold::keep_only(std::uint64_t bytes) {
    if (budget_ == nullptr || bytes >= bytes_) return;
    budget_->give_back(bytes_ - bytes);
    bytes_ = bytes;
}

ReplyBudget::Hold ReplyBudget::take(std::uint64_t bytes) {
    // A body of no bytes (a HEAD's, an empty reply's) is read at once, never behind a large one.
    if (bytes == 0) return Hold(nullptr, 0);
    bytes = std::min(bytes, total_);
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    changed_.wait(lock, [&] { return serving_ == ticket && held_ + bytes <= total_; });
    held_ += bytes;
    ++serving_;
    lock.unlock();
    changed_.notify_all();
    return Hold(this, bytes);
}

void ReplyBudget::give_back(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

ReplyBudget& site_reply_budget() {
    static ReplyBudget budget(site_reply_limit);
    return budget;
}

}  // namespace vy
