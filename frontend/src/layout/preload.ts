// Runs the view preload at the first idle moment. The launcher's web view has no idle callback, so
// there a plain timer stands in for it.

export const idleTimeoutMs = 4000;
export const timerFallbackMs = 1500;

interface IdleHost {
  requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number;
  cancelIdleCallback?: (id: number) => void;
  setTimeout: (cb: () => void, ms: number) => number;
  clearTimeout: (id: number) => void;
}

// Returns a cancel function; a run that has not started yet never starts after it.
export function whenIdle(run: () => void, host: IdleHost = window as unknown as IdleHost): () => void {
  if (typeof host.requestIdleCallback === "function") {
    const id = host.requestIdleCallback(run, { timeout: idleTimeoutMs });
    return () => host.cancelIdleCallback?.(id);
  }
  const id = host.setTimeout(run, timerFallbackMs);
  return () => host.clearTimeout(id);
}
