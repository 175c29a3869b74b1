// One run of a repeating poll. The run's mark is cleared when it stops, and every answer checks the mark
// first, so an answer that arrives after a stop or restart is dropped.

export type Alive = () => boolean;

export interface PollOptions {
  periodMs: number;
  // Poll once at the start of the run, not only after the first period.
  immediate: boolean;
  // Skip ticks while the page is not visible.
  skipHidden?: boolean;
  tick: (alive: Alive) => unknown;
}

export interface PollRun {
  // Runs one tick now (a focus or visibility trigger), under the same mark.
  now(): void;
  stop(): void;
}

export function pageHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

export function startPoll(opts: PollOptions): PollRun {
  let live = true;
  const alive: Alive = () => live;
  const run = () => {
    if (!live) return;
    if (opts.skipHidden && pageHidden()) return;
    try {
      const r = opts.tick(alive) as Promise<unknown> | undefined;
      if (r && typeof r.then === "function") r.then(undefined, () => {});
    } catch {
      // A poll never reports; the next tick tries again.
    }
  };
  const timer = setInterval(run, opts.periodMs);
  if (opts.immediate) run();
  return {
    now: run,
    stop() {
      live = false;
      clearInterval(timer);
    },
  };
}
