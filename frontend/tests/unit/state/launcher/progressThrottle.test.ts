import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadProgress } from "../../../../src/bridge/records";
import { createProgressThrottle } from "../../../../src/state/launcher/progressThrottle";

function payload(processed: number, over: Partial<DownloadProgress> = {}): DownloadProgress {
  return { phase: "download", processed, total: 100, files_done: 0, files_total: 1, speed_bps: 0, eta_secs: 0, current: "", paused: false, done: false, ...over };
}

describe("progress throttle", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const shown: DownloadProgress[] = [];
    const throttle = createProgressThrottle((p) => shown.push(p), () => Date.now());
    return { shown, throttle };
  }

  it("shows the first payload at once and then at most the newest one per 100 ms", () => {
    const { shown, throttle } = setup();
    throttle.push(payload(1));
    vi.advanceTimersByTime(0);
    expect(shown.map((p) => p.processed)).toEqual([1]);
    throttle.push(payload(2));
    throttle.push(payload(3));
    vi.advanceTimersByTime(99);
    expect(shown.map((p) => p.processed)).toEqual([1]);
    vi.advanceTimersByTime(1);
    expect(shown.map((p) => p.processed)).toEqual([1, 3]);
  });

  it("a finished payload or a change of the paused flag shows at once", () => {
    const { shown, throttle } = setup();
    throttle.push(payload(1));
    vi.advanceTimersByTime(0);
    throttle.push(payload(2, { paused: true }));
    expect(shown.at(-1)).toMatchObject({ processed: 2, paused: true });
    throttle.push(payload(3, { paused: true }));
    expect(shown).toHaveLength(2);
    throttle.push(payload(4, { paused: true, done: true }));
    expect(shown.at(-1)).toMatchObject({ processed: 4, done: true });
    // The timer of the throttled payload was cancelled: nothing older shows afterwards.
    vi.advanceTimersByTime(500);
    expect(shown.map((p) => p.processed)).toEqual([1, 2, 4]);
  });

  it("a reset drops the pending payload", () => {
    const { shown, throttle } = setup();
    throttle.push(payload(1));
    vi.advanceTimersByTime(0);
    throttle.push(payload(2));
    throttle.reset();
    vi.advanceTimersByTime(500);
    expect(shown.map((p) => p.processed)).toEqual([1]);
  });
});
