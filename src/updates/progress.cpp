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
      pace(start) {}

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
    PaceWindow::Reading reading;
    {
        std::lock_guard lock(state.pace_mutex);
        reading = state.pace.observe(now, transferred, busy);
    }
    p.speed_bps = saturating_u64(reading.speed);
    const std::uint64_t left = p.processed > state.total ? 0 : state.total - p.processed;
    if (reading.pace && left > 0) {
        // The bytes left spread over every worker would promise the end too soon: the last files are in
        // flight by fewer workers, each only at the pace one file goes.
        const bool by_file = state.queue && reading.pace->one_file > 0;
        const double bytes = by_file ? static_cast<double>(state.queue->busiest_worker_bytes()) : static_cast<double>(left);
        const double pace = by_file ? reading.pace->one_file : reading.pace->all;
        // Whole seconds are rounded up, so the last stretch never reads as less, nor as no estimate.
        p.eta_secs = pace > 0 ? std::max<std::uint64_t>(saturating_u64(std::ceil(bytes / pace)), 1) : 0;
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
