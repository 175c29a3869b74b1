#include "src/updates/pace_window.h"

#include <algorithm>

namespace vy {
namespace {

double seconds_between(PaceWindow::TimePoint from, PaceWindow::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

PaceWindow::PaceWindow(TimePoint start) : samples_{{start, 0, 0, true}} {}

PaceWindow::Reading PaceWindow::observe(TimePoint now, std::uint64_t transferred, std::uint64_t busy_ns) {
    if (transferred < samples_.back().transferred) {
        // A restarted file took bytes back: what the window saw before no longer adds up.
        samples_ = {{now, transferred, busy_ns, false}};
    } else if (transferred > samples_.back().transferred && now - samples_.back().at >= sample_gap) {
        samples_.push_back({now, transferred, busy_ns, false});
    }

    // The base: the newest sample far enough back, in time and in arrivals, from the latest arrival. Later
    // arrivals only move it on, so the samples before it are never needed again.
    const Sample& latest = samples_.back();
    std::optional<std::size_t> base;
    for (std::size_t i = samples_.size() - 1; i-- > 0;) {
        if (samples_.size() - 1 - i >= min_arrivals && latest.at - samples_[i].at >= min_span) {
            if (!samples_[i].opening) base = i;
            break;
        }
    }

    Reading reading;
    if (!base) {
        const Sample& oldest = samples_.front();
        const double elapsed = std::max(seconds_between(oldest.at, now), 0.001);
        reading.speed = static_cast<double>(transferred - oldest.transferred) / elapsed;
        reading.pace = last_pace_;
        return reading;
    }
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(*base));

    const Sample& from = samples_.front();
    const Sample& to = samples_.back();
    const double span = seconds_between(from.at, to.at);
    const double moved = static_cast<double>(to.transferred - from.transferred);
    // Waiting longer for the next piece than the gaps so far took: that wait counts as part of the window.
    const double usual_gap = span / static_cast<double>(samples_.size() - 1);
    const double waited = seconds_between(to.at, now);
    const double stretch = waited > usual_gap ? (span + waited - usual_gap) / span : 1.0;

    Pace pace;
    pace.all = moved / span / stretch;
    if (to.busy_ns > from.busy_ns) {
        pace.one_file = moved / (static_cast<double>(to.busy_ns - from.busy_ns) / 1e9) / stretch;
    }
    last_pace_ = pace;
    reading.speed = pace.all;
    reading.pace = pace;
    return reading;
}

}  // namespace vy
