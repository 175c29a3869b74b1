#pragma once
// The pace of a transfer as its reports see it. Bytes come in pieces, and on a slow link the pieces are
// seconds apart: a window of fixed length then holds one piece or none, depending on where the report
// falls between them, and tells nothing or several times the pace. So the window is measured between
// arrivals, from a report that saw bytes come to the latest one that did, and reaches back far enough
// to hold several of them: however far apart the pieces come, it holds whole gaps between them.
//
// Between arrivals the pace stands; once the next piece is later than the gaps so far, the time waited
// for it counts against the pace, so a transfer that stops is not told at its old pace for ever.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace vy {

class PaceWindow {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Shortest span of a window, and fewest arrivals in it: the span keeps a quick transfer's reports from
    // swinging with each piece, the count does the same for pieces seconds apart.
    static constexpr std::chrono::seconds min_span{5};
    static constexpr std::size_t min_arrivals = 8;
    // Reports closer together than this are taken as one.
    static constexpr std::chrono::milliseconds sample_gap{100};

    // What the window tells: bytes per second of all files together, and of one file going (bytes per
    // second spent on files, the workers' busy time); 0 where that time is not known.
    struct Pace {
        double all = 0;
        double one_file = 0;
    };
    struct Reading {
        // The pace to show: the window's, or the average since its oldest report while there is no window.
        double speed = 0;
        // The pace the time left is told at: the window's, or the last one told while there is no window
        // (a file restarted); none until a window first holds enough.
        std::optional<Pace> pace;
    };

    // `start`: when the transfer began, with nothing transferred. The first reports still hold what arrived
    // at once (a file from a near cache, the first piece of every file), so a window never reaches back to it.
    explicit PaceWindow(TimePoint start);

    // A report at `now`: `transferred` bytes so far, `busy_ns` spent on files so far.
    Reading observe(TimePoint now, std::uint64_t transferred, std::uint64_t busy_ns);

private:
    struct Sample {
        TimePoint at;
        std::uint64_t transferred = 0;
        std::uint64_t busy_ns = 0;
        bool opening = false;  // the transfer's start
    };
    // Oldest first; every sample after the first saw more bytes than the one before.
    std::deque<Sample> samples_;
    std::optional<Pace> last_pace_;
};

}  // namespace vy
