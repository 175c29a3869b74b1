#include "src/updates/progress.h"

#include "records/compact_json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vy {
namespace {

// Longest single sleep of the ticker: the delay with which it sees a stop.
constexpr std::chrono::milliseconds kStopLook{10};

std::uint64_t saturating_u64(double value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace

ProgressState::ProgressState(std::string phase_name, std::uint64_t total_bytes, std::uint64_t file_count,
                             std::shared_ptr<Clock> time_source)
    : phase(std::move(phase_name)),
      total(total_bytes),
      files_total(file_count),
      clock(std::move(time_source)),
      start(clock->now()),
      window{{start, 0, 0}} {}

void set_current(ProgressState& state, std::string_view text) {
    std::lock_guard lock(state.current_mutex);
    state.current.assign(text);
}

DownloadProgress progress_snapshot(const ProgressState& state, bool paused, bool done) {
    DownloadProgress p;
    p.processed = state.processed.load();
    const std::uint64_t resumed = state.resumed.load();
    const std::uint64_t transferred = p.processed > resumed ? p.processed - resumed : 0;
    const auto now = state.clock->now();
    const std::uint64_t busy = state.queue ? state.queue->busy_ns(now) : 0;
    ProgressState::Sample base;
    {
        std::lock_guard lock(state.window_mutex);
        auto& window = state.window;
        // The base is the newest sample at least a window old, or the oldest one while there is none.
        while (window.size() >= 2 && window[1].at <= now - progress_speed_window) window.pop_front();
        base = window.front();
        if (now - window.back().at >= progress_sample_gap) window.push_back({now, transferred, busy});
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - base.at);
    const double seconds = static_cast<double>(elapsed.count()) / 1e9;
    // A restarted file takes bytes back: the window then saw no progress.
    const std::uint64_t moved = transferred > base.transferred ? transferred - base.transferred : 0;
    p.speed_bps = saturating_u64(static_cast<double>(moved) / std::max(seconds, 0.001));
    const std::uint64_t left = p.processed > state.total ? 0 : state.total - p.processed;
    // Only a window that has left the start behind tells the pace of what is still to come: the start is where
    // a large file from a near cache and the first piece of every worker's file arrive at once, and would
    // promise the rest as fast. Whole seconds are rounded up, so the last stretch never reads as less.
    const bool start_left_behind = base.at > state.start;
    if (p.speed_bps == 0 || !start_left_behind) {
        p.eta_secs = 0;
    } else if (state.queue) {
        // The bytes left spread over every worker would promise the end too soon: the last files are in
        // flight by fewer workers, each only at the pace one file goes.
        const double file_seconds = static_cast<double>(busy > base.busy_ns ? busy - base.busy_ns : 0) / 1e9;
        const double per_file_pace = static_cast<double>(moved) / std::max(file_seconds, 0.001);
        p.eta_secs =
            saturating_u64(std::ceil(static_cast<double>(state.queue->busiest_worker_bytes()) / per_file_pace));
    } else {
        p.eta_secs = left / p.speed_bps + (left % p.speed_bps != 0 ? 1 : 0);
    }
    p.phase = state.phase;
    p.total = state.total;
    p.files_done = state.files_done.load();
    p.files_total = state.files_total;
    {
        std::lock_guard lock(state.current_mutex);
        p.current = state.current;
    }
    p.paused = paused;
    p.done = done;
    return p;
}

void emit_update_progress(AppHandle& app, const DownloadProgress& payload) {
    try {
        app.emit(update_progress_event, compact_json(payload));
    } catch (...) {
        // The page missing one report never stops the operation.
    }
}

ProgressSink progress_sink(AppHandle& app) {
    AppHandle* handle = &app;
    return [handle](DownloadProgress payload) { emit_update_progress(*handle, payload); };
}

void TickerTask::stop() {
    if (stop_) stop_->notify();
    if (thread_.joinable()) thread_.join();
}

TickerTask progress_ticker(ProgressSink sink, std::shared_ptr<ProgressState> state,
                           std::shared_ptr<TaskControl> control, FirstReport first,
                           std::chrono::milliseconds interval) {
    auto stop = std::make_shared<StopNotification>();
    // The first due time is taken here, so a delayed first report comes one interval after the ticker began.
    const auto first_due =
        state->clock->now() + (first == FirstReport::at_once ? std::chrono::milliseconds(0) : interval);
    std::thread thread([stop, sink = std::move(sink), state = std::move(state), control = std::move(control),
                        due = first_due, interval]() mutable {
        Clock& clock = *state->clock;
        for (;;) {
            if (stop->notified()) return;
            const auto now = clock.now();
            if (now < due) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
                clock.sleep_for(std::min(left, kStopLook));
                continue;
            }
            try {
                sink(progress_snapshot(*state, control && control->paused.load(), false));
            } catch (...) {
                // A failed report is dropped like an emitter failure.
            }
            due = clock.now() + interval;
        }
    });
    return TickerTask(std::move(stop), std::move(thread));
}

}  // namespace vy
