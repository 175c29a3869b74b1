#pragma once
// One budget of bytes for the site replies held at once. Many large replies at once would each hold their
// body, and reading one into records costs several times its bytes (a tree of values, then the answer's
// text): a reply takes the most its body can bring from the budget before any of it is received, keeps it
// while the body arrives and is read, and gives it back when it is done; one that does not fit waits, in
// the order they came, until enough is given back or its time is up. A reply larger than the whole budget
// waits until it is alone.
//
// Small replies have room of their own besides, which large ones never take: a small reply waits only
// behind small ones, never behind a large one that is still arriving (or stalls). A reply of no declared
// length starts in that room and moves to the large one once its bytes outgrow it.
//
// Reading a large reply leaves its freed values in the allocator's pools of the thread that read it, however
// little of it the answer keeps: many read on many threads would stay resident for good. So a large reply's
// share, given back, hands the process's free memory back to the system too.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

namespace vy {

class ReplyBudget {
public:
    using Clock = std::chrono::steady_clock;

    // `total_bytes` for any reply; `small_room` more for replies of at most `small_size` bytes alone.
    ReplyBudget(std::uint64_t total_bytes, std::uint64_t small_room, std::uint64_t small_size);

private:
    struct Pool {
        explicit Pool(std::uint64_t bytes) : total(bytes) {}
        std::uint64_t total;
        std::uint64_t held = 0;
        std::list<std::uint64_t> queue;  // the bytes each waiter wants, in the order they came
    };

public:
    class Hold {
    public:
        Hold(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold();

        std::uint64_t bytes() const { return bytes_; }
        // Gives back what is held beyond `bytes` (a body that brought less than it might have).
        void keep_only(std::uint64_t bytes);

    private:
        friend class ReplyBudget;
        Hold(ReplyBudget* budget, Pool* pool, std::uint64_t bytes) : budget_(budget), pool_(pool), bytes_(bytes) {}
        ReplyBudget* budget_;
        Pool* pool_;
        std::uint64_t bytes_;
    };

    // Room for a body that needs `needed` bytes held now and may bring up to `most`: a small reply's share when
    // `needed` fits one (`most` when that is smaller), otherwise `most` (at most the whole budget). Waits for it
    // until `until` at the latest (none: without bound); none when its turn did not come by then. No bytes
    // wait for nothing.
    std::optional<Hold> take(std::uint64_t needed, std::uint64_t most,
                             std::optional<Clock::time_point> until = std::nullopt);

private:
    void give_back(Pool& pool, std::uint64_t bytes);

    Pool large_;
    Pool small_;
    std::uint64_t small_reply_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A reply this large leaves megabytes in the allocator's pools once read into values.
inline constexpr std::uint64_t large_reply = 256 * 1024;
// A reply this small (an envelope of a few fields, a status, a limit) has room beside the large ones.
inline constexpr std::uint64_t small_reply = 64 * 1024;

// The budget of the site's replies: as much as one reply may hold (site_reply_limit), and room for 16 small
// ones besides. Every site reply's body is received and read within it (SiteReply, site_request.h).
ReplyBudget& site_reply_budget();

}  // namespace vy
