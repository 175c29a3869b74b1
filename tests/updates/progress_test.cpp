#include "src/updates/progress.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/manual_clock.h"

namespace vy {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

// One report after `elapsed`: the window holds only the start, so the speed is the average since then and no
// time left is told.
TEST(ProgressSnapshot, SpeedAndTimeLeftFromTheAverageSinceTheStart) {
    struct Case {
        const char* name;
        std::uint64_t total, processed;
        std::chrono::nanoseconds elapsed;
        std::uint64_t speed, eta;
    };
    const Case cases[] = {
        {"at once after creation", 5000, 0, 0ns, 0, 0},
        {"nothing yet after a while: no division by zero", 100, 0, 5s, 0, 0},
        {"at once with bytes: divides by a millisecond", 100, 5, 0ns, 5000, 0},
        {"steady average", 5000, 1000, 3s, 333, 0},
        {"fraction of a second counts", 10'000, 1000, 500ms, 2000, 0},
        {"older than the window, yet the window still holds the start", 5000, 1000, 6s, 166, 0},
        {"more done than expected (a restarted file)", 1000, 1500, 1s, 1500, 0},
        {"huge speed saturates", 0, ~std::uint64_t{0}, 1ns, ~std::uint64_t{0}, 0},
    };
    for (const auto& c : cases) {
        auto clock = std::make_shared<ManualClock>(ManualClock::Sleep::waits_for_test);
        ProgressState state("download", c.total, 7, clock);
        state.processed = c.processed;
        state.files_done = 3;
        clock->advance(c.elapsed);
        const auto p = progress_snapshot(state, true, false);
        EXPECT_EQ(p.speed_bps, c.speed) << c.name;
        EXPECT_EQ(p.eta_secs, c.eta) << c.name;
        EXPECT_EQ(p.processed, c.processed) << c.name;
        EXPECT_EQ(p.total, c.total) << c.name;
        EXPECT_EQ(p.files_done, 3u) << c.name;
        EXPECT_EQ(p.files_total, 7u) << c.name;
        EXPECT_TRUE(p.paused) << c.name;
        EXPECT_FALSE(p.done) << c.name;
    }
}

// Reports every 250 ms as the ticker sends them, the bytes done at each given by `at`, up to `until`.
TEST(ProgressSnapshot, SpeedAndTimeLeftFollowTheLastSecondsOfTheTransfer) {
    using Ms = std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::uint64_t total;
        std::uint64_t (*at)(Ms);
        Ms until;
        std::uint64_t speed, eta;
    };
    const Case cases[] = {
        // On average 90 B/s, which would say 1 s left for ten seconds; the last five seconds moved 4 B/s.
        {"a fast start, then a trickle", 1000,
         [](Ms t) -> std::uint64_t { return t < 1s ? 900 * t.count() / 1000 : 900 + 4 * (t.count() - 1000) / 1000; },
         10s, 4, 16},
        // 92.95 s left: a part of a second counts as a whole one.
        {"a slow start, then full speed", 100'000,
         [](Ms t) -> std::uint64_t { return t < 5s ? t.count() / 100 : 50 + 1000 * (t.count() - 5000) / 1000; }, 12s,
         1000, 93},
        {"younger than the window: the speed since the start, no time left yet", 10'000,
         [](Ms t) -> std::uint64_t { return 300 * t.count() / 1000; }, 3s, 300, 0},
        // The program from a near cache, then the rest at 100 B/s: the start would promise 3 s for 36.
        {"a burst at the start, then steady: nothing told while the window holds the start", 10'000,
         [](Ms t) -> std::uint64_t { return t <= 250ms ? 6000 : 6000 + 100 * (t.count() - 250) / 1000; }, 5s, 1295, 0},
        {"a burst at the start, then steady: the steady pace once the start is out", 10'000,
         [](Ms t) -> std::uint64_t { return t <= 250ms ? 6000 : 6000 + 100 * (t.count() - 250) / 1000; }, 5250ms, 100,
         35},
        {"a restarted file took bytes back: no speed, no estimate", 1000,
         [](Ms t) -> std::uint64_t { return t < 7s ? 800 : 200; }, 9s, 0, 0},
    };
    for (const auto& c : cases) {
        auto clock = std::make_shared<ManualClock>(ManualClock::Sleep::waits_for_test);
        ProgressState state("download", c.total, 1, clock);
        DownloadProgress last;
        for (Ms t = 250ms; t <= c.until; t += 250ms) {
            clock->advance(250ms);
            state.processed = c.at(t);
            last = progress_snapshot(state, false, false);
        }
        EXPECT_EQ(last.speed_bps, c.speed) << c.name;
        EXPECT_EQ(last.eta_secs, c.eta) << c.name;
        EXPECT_EQ(last.processed, c.at(c.until)) << c.name;
    }
}

// A resumed install: the bytes found on the disk count as done at once, and the time left is that of the
// transfer's own pace, not of the resumed bytes arriving in no time.
TEST(ProgressSnapshot, BytesResumedFromTheDiskDoNotHastenTheTimeLeft) {
    auto clock = std::make_shared<ManualClock>(ManualClock::Sleep::waits_for_test);
    ProgressState state("download", 10'000, 2, clock);
    state.processed = 6'000;
    state.resumed = 6'000;
    DownloadProgress last;
    for (int step = 1; step <= 24; ++step) {
        clock->advance(250ms);
        state.processed = 6'000 + 25 * step;
        last = progress_snapshot(state, false, false);
    }
    EXPECT_EQ(last.processed, 6'600u);
    EXPECT_EQ(last.speed_bps, 100u);
    EXPECT_EQ(last.eta_secs, 34u);
}

// One file whose pieces come `gap` apart, a report every 250 ms wherever it falls between them: from half
// way to 95 % every time left is within a quarter of the truth, and once told it is never blank again.
TEST(ProgressSnapshot, TimeLeftHoldsWhenPiecesComeSecondsApart) {
    using Ms = std::chrono::milliseconds;
    for (const Ms gap : {Ms(100), Ms(2500), Ms(8000)}) {
        SCOPED_TRACE(std::to_string(gap.count()) + " ms between pieces");
        constexpr std::uint64_t piece = 1000, pieces = 1000;
        auto clock = std::make_shared<ManualClock>(ManualClock::Sleep::waits_for_test);
        ProgressState state("download", piece * pieces, 1, clock);
        // The last piece comes at pieces × gap; a report 250 ms after each tick sees what came by then.
        const Ms end = gap * pieces;
        std::size_t told = 0, off = 0, blank = 0;
        bool shown = false;
        for (Ms t = Ms(250); t < end; t += Ms(250)) {
            clock->advance(Ms(250));
            state.processed = piece * static_cast<std::uint64_t>(t / gap);
            const auto p = progress_snapshot(state, false, false);
            if (shown && p.eta_secs == 0) ++blank;
            shown = shown || p.eta_secs > 0;
            const double done = static_cast<double>(p.processed) / static_cast<double>(state.total);
            if (done < 0.5 || done > 0.95) continue;
            ++told;
            const double still = std::chrono::duration<double>(end - t).count();
            if (p.eta_secs < 0.75 * still || p.eta_secs > 1.25 * still) ++off;
        }
        EXPECT_GT(told, 0u);
        EXPECT_EQ(off, 0u) << "of " << told;
        EXPECT_EQ(blank, 0u);
    }
}

// Pieces a second apart, then none: the time left told grows as the wait for the next one goes on, and the
// speed falls, instead of standing at the pace the pieces had.
TEST(ProgressSnapshot, ATransferThatStopsIsNotToldAtItsOldPace) {
    auto clock = std::make_shared<ManualClock>(ManualClock::Sleep::waits_for_test);
    ProgressState state("download", 100'000, 1, clock);
    DownloadProgress at_stop;
    for (int s = 1; s <= 20; ++s) {
        clock->advance(1s);
        state.processed = 1000 * static_cast<std::uint64_t>(s);
        at_stop = progress_snapshot(state, false, false);
    }
    EXPECT_EQ(at_stop.speed_bps, 1000u);
    EXPECT_EQ(at_stop.eta_secs, 80u);
    clock->advance(1s);
    EXPECT_EQ(progress_snapshot(state, false, false).eta_secs, 80u) << "one gap late is not yet late";
    clock->advance(30s);
    const auto stalled = progress_snapshot(state, false, false);
    EXPECT_GT(stalled.eta_secs, 2 * at_stop.eta_secs);
    EXPECT_LT(stalled.speed_bps, at_stop.speed_bps / 2);
}

TEST(ProgressSnapshot, CurrentIsEmptyUntilSetAndShowsTheLastWriter) {
    ProgressState state("verify", 0, 0);
    EXPECT_EQ(progress_snapshot(state, false, true), (DownloadProgress{"verify", 0, 0, 0, 0, 0, 0, "", false, true}));
    set_current(state, "bin/Vy.exe");
    set_current(state, "data/ру.pak");
    EXPECT_EQ(progress_snapshot(state, false, false).current, "data/ру.pak");
}

TEST(ProgressSink, EmitsUpdateProgressWithTheTenKeysInOrder) {
    testing::RecordingApp app;
    auto sink = progress_sink(app);
    sink(DownloadProgress{"download", 10, 20, 1, 2, 5, 2, "a \"b\"", true, false});
    ASSERT_EQ(app.events.size(), 1u);
    EXPECT_EQ(app.events[0].first, "update:progress");
    EXPECT_EQ(app.events[0].second, R"({"phase":"download","processed":10,"total":20,"files_done":1,"files_total":2,)"
                                    R"("speed_bps":5,"eta_secs":2,"current":"a \"b\"","paused":true,"done":false})");
}

TEST(ProgressSink, AnEmitterFailureIsDropped) {
    struct FailingApp : AppHandle {
        void emit(std::string_view, std::string) override { throw std::runtime_error("page gone"); }
        void exit(int) override {}
        Result<void> restart(const std::filesystem::path&) override { return ok(); }
        void hide_main_window() override {}
    } app;
    EXPECT_NO_THROW(progress_sink(app)(DownloadProgress{}));
}

// Collects the ticker's reports with the (test) time each arrived at.
class Reports {
public:
    explicit Reports(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
    ProgressSink sink() {
        return [this](DownloadProgress p) {
            std::lock_guard lock(mutex_);
            seen_.push_back(std::move(p));
            times_.push_back(clock_->now());
            cv_.notify_all();
        };
    }
    // Moves the clock on in small steps until the n-th report has arrived.
    bool advance_until(std::size_t n) {
        for (int step = 0; step < 2000; ++step) {
            {
                std::unique_lock lock(mutex_);
                if (cv_.wait_for(lock, 2ms, [&] { return seen_.size() >= n; })) return true;
            }
            clock_->advance(5ms);
        }
        return false;
    }
    std::vector<DownloadProgress> all() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::chrono::steady_clock::time_point> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    std::shared_ptr<ManualClock> clock_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<DownloadProgress> seen_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

TEST(ProgressTicker, ReportsEvery250MsWithThePauseFlagAndStopsWithoutAReport) {
    auto clock = std::make_shared<ManualClock>(ManualClock::Sleep::waits_for_test);
    auto state = std::make_shared<ProgressState>("download", 100, 1, clock);
    auto control = std::make_shared<TaskControl>();
    Reports reports(clock);
    TickerTask ticker = progress_ticker(reports.sink(), state, control);

    state->processed = 40;
    ASSERT_TRUE(reports.advance_until(1));
    control->paused = true;
    ASSERT_TRUE(reports.advance_until(2));
    ticker.stop();
    clock->advance(1s);

    const auto seen = reports.all();
    const auto times = reports.times();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GE(times[0] - state->start, 250ms);
    EXPECT_GE(times[1] - times[0], 250ms);
    EXPECT_EQ(seen[0].processed, 40u);
    EXPECT_FALSE(seen[0].paused);
    EXPECT_TRUE(seen[1].paused);
    EXPECT_FALSE(seen[0].done || seen[1].done);
}

TEST(ProgressTicker, StoppedBeforeTheFirstIntervalSendsNothing) {
    auto clock = std::make_shared<ManualClock>(ManualClock::Sleep::waits_for_test);
    auto state = std::make_shared<ProgressState>("download", 0, 0, clock);
    Reports reports(clock);
    {
        TickerTask ticker = progress_ticker(reports.sink(), state, std::make_shared<TaskControl>());
        clock->advance(249ms);
        ticker.stop();
        ticker.stop();
    }
    EXPECT_TRUE(reports.all().empty());
}

}  // namespace
}  // namespace vy
