// Lets at most one progress payload through per 100 ms; a finished payload or a change of the paused
// flag goes through at once, so the footer never lags on what the player just did.
import type { DownloadProgress } from "../../bridge/records";

export const progressThrottleMs = 100;

export interface ProgressThrottle {
  push(payload: DownloadProgress): void;
  // Drops whatever is pending; the caller then clears the shown progress.
  reset(): void;
}

export function createProgressThrottle(
  show: (payload: DownloadProgress) => void,
  now: () => number = () => performance.now(),
): ProgressThrottle {
  let last = Number.NEGATIVE_INFINITY;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending: DownloadProgress | null = null;
  let shownPaused = false;

  const cancelTimer = () => {
    if (timer != null) clearTimeout(timer);
    timer = null;
  };

  const flush = () => {
    timer = null;
    last = now();
    if (!pending) return;
    const p = pending;
    pending = null;
    shownPaused = p.paused === true;
    show(p);
  };

  return {
    push(payload) {
      pending = payload;
      if (payload.done === true || (payload.paused === true) !== shownPaused) {
        cancelTimer();
        flush();
        return;
      }
      if (timer != null) return;
      timer = setTimeout(flush, Math.max(0, progressThrottleMs - (now() - last)));
    },
    reset() {
      cancelTimer();
      pending = null;
    },
  };
}
