#pragma once
// The files of a download as its workers share them: one queue that each worker takes its next file from,
// what each worker's file still has to bring, and the time the workers have spent on files. From these the
// time left is the time the busiest worker still has at the pace of one file, since as the queue runs dry
// fewer files are in flight and the last of them, each at one file's pace, set the end.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vy {

class FileQueue {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `sizes`: the bytes each file brings, in the order the workers take them.
    FileQueue(std::vector<std::uint64_t> sizes, std::size_t workers);

    // The index of the next file for `worker` (the number of files once none is left); the worker's
    // previous file, if any, ended at `now`.
    std::size_t take(std::size_t worker, TimePoint now);
    // Bytes of the worker's file counted as done (a chunk, a resumed part), or counted back (a restart).
    void brought(std::size_t worker, std::uint64_t bytes);
    void taken_back(std::size_t worker, std::uint64_t bytes);

    // Nanoseconds the workers have spent on files up to `now`, the files in flight included.
    std::uint64_t busy_ns(TimePoint now) const;
    // The bytes the busiest worker still has to bring, once the files no worker has taken yet go, in
    // their order, each to the worker that is free first.
    std::uint64_t busiest_worker_bytes() const;

private:
    struct InFlight {
        std::atomic<std::uint64_t> left{0};
        std::atomic<std::int64_t> since_ns{-1};  // when its file began (steady clock); -1 without a file
    };

    const std::vector<std::uint64_t> sizes_;
    std::vector<InFlight> workers_;
    std::atomic<std::size_t> next_{0};
    mutable std::mutex time_mutex_;
    std::uint64_t ended_ns_ = 0;  // spent on files that have ended
};

}  // namespace vy
