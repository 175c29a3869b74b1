#pragma once
// One budget of bytes for the site replies held at once. Many large replies at once would each hold their
// body, and reading one into records costs several times its bytes (a tree of values, then the answer's
// text): a reply takes the most its body can bring from the budget before any of it is received, keeps it
// while the body arrives and is read, and gives it back when it is done; one that does not fit waits, in
// the order they came, until enough is given back. A reply larger than the whole budget waits until it is
// alone.
//
// Reading a large reply leaves its freed values in the allocator's pools of the thread that read it, however
// little of it the answer keeps: many read on many threads would stay resident for good. So a large reply's
// share, given back, hands the process's free memory back to the system too.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vy {

class ReplyBudget {
public:
    explicit ReplyBudget(std::uint64_t total_bytes);

    class Hold {
    public:
        Hold(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold();

        // Gives back what is held beyond `bytes` (a body that brought less than it might have).
        void keep_only(std::uint64_t bytes);

    private:
        friend class ReplyBudget;
        Hold(ReplyBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        ReplyBudget* budget_;
        std::uint64_t bytes_;
    };

    // Waits for `bytes` (at most the whole budget) and holds them until the Hold ends. No bytes wait for
    // nothing.
    Hold take(std::uint64_t bytes);

private:
    void give_back(std::uint64_t bytes);

    std::uint64_t total_;
    std::uint64_t held_ = 0;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;  // the ticket whose turn it is
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A reply this large leaves megabytes in the allocator's pools once read into values.
inline constexpr std::uint64_t large_reply = 256 * 1024;

// The budget of the site's replies: as much as one reply may hold (site_reply_limit). Every site reply's
// body is read within it (SiteReply, site_request.h).
ReplyBudget& site_reply_budget();

}  // namespace vy
