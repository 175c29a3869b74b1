#pragma once
// Progress of the long file operations (downloads, verification, language packs, the launcher download):
// one shared record that the workers update, the snapshot that turns it into the "update:progress" payload,
// the sink that sends it to the page, and the ticker that reports it every 250 ms beside the workers.

#include "records/event_payloads.h"
#include "src/core/app_handle.h"
#include "src/core/task_control.h"
#include "src/core/runtime.h"
#include "src/updates/file_queue.h"
#include "src/updates/pace_window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vy {

// One running operation's counters. Workers change `processed` and `files_done` by atomic add and subtract
// and `current` through set_current; everything else is fixed at creation.
struct ProgressState {
    ProgressState(std::string phase, std::uint64_t total, std::uint64_t files_total,
                  std::shared_ptr<Clock> clock = system_clock());

    const std::string phase;  // "download" or "verify"
    const std::uint64_t total;
    const std::uint64_t files_total;
    const std::shared_ptr<Clock> clock;
    const std::chrono::steady_clock::time_point start;

    std::atomic<std::uint64_t> processed{0};
    std::atomic<std::uint64_t> files_done{0};
    // The part of `processed` that no transfer of this run brought: partial downloads resumed from the disk.
    // It counts as done but not towards the speed, which would otherwise promise the rest as fast.
    std::atomic<std::uint64_t> resumed{0};

    mutable std::mutex current_mutex;
    std::string current;  // "" until the first set_current

    // The files as the workers of a download share them, set by the download before any worker or report
    // sees the state; none for the operations that are not a queue of files.
    std::unique_ptr<FileQueue> queue;

    // The pace of the bytes transferred (`processed` less `resumed`) as the snapshots see it.
    mutable std::mutex pace_mutex;
    mutable PaceWindow pace;
};

void set_current(ProgressState& state, std::string_view text);

// The payload of one report: the speed and the time left at the pace of the last arrivals (pace_window.h),
// the speed since the start while they are too few; the time left in whole seconds rounded up (0, no
// estimate, until the arrivals first tell a pace; once told, never 0 while bytes are left): with a queue,
// the bytes its busiest worker still has at the pace one file goes, otherwise the bytes still to come at the
// pace of all; the counters as they stand (read one after another, not as one consistent picture). Each
// call adds to the window.
DownloadProgress progress_snapshot(const ProgressState& state, bool paused, bool done);

// Where a driver's reports go; the driver never knows. Callable from any thread.
using ProgressSink = std::function<void(DownloadProgress)>;

// Emits "update:progress" with the payload; an emitter failure is dropped.
void emit_update_progress(AppHandle& app, const DownloadProgress& payload);
// A sink around the application handle, which outlives every operation.
ProgressSink progress_sink(AppHandle& app);

// A one-shot stored signal: a notify before anyone waits is kept.
class StopNotification {
public:
    void notify() { notified_.store(true); }
    bool notified() const { return notified_.load(); }

private:
    std::atomic<bool> notified_{false};
};

// The period of the ticker's reports, plus the time each report takes.
inline constexpr std::chrono::milliseconds progress_interval{250};

// The running ticker task. stop() signals it and returns once its thread has ended; later calls do nothing.
class TickerTask {
public:
    TickerTask(std::shared_ptr<StopNotification> stop, std::thread thread)
        : stop_(std::move(stop)), thread_(std::move(thread)) {}
    TickerTask(TickerTask&&) = default;
    TickerTask& operator=(TickerTask&&) = delete;
    ~TickerTask() { stop(); }
    void stop();

private:
    std::shared_ptr<StopNotification> stop_;
    std::thread thread_;
};

// When the first report goes out: downloads wait one interval, verification reports at once.
enum class FirstReport { after_interval, at_once };

// Sends a snapshot (paused as the control's flag says, always false without a control, done false) one
// interval after its start (or at once) and one interval after each report's end, until stopped; a stop
// sends nothing. Waits go through the state's clock in short steps, so a stop ends the ticker at once.
TickerTask progress_ticker(ProgressSink sink, std::shared_ptr<ProgressState> state,
                           std::shared_ptr<TaskControl> control, FirstReport first = FirstReport::after_interval,
                           std::chrono::milliseconds interval = progress_interval);

}  // namespace vy
