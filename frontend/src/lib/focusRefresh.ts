// Runs the callback when the window comes back into view, at most once per least gap.
export function onFocusRefresh(callback: () => void, leastGapMs = 20_000, clock: () => number = Date.now): () => void {
  let last = clock();
  const check = () => {
    if (document.visibilityState !== "visible") return;
    const t = clock();
    if (t - last < leastGapMs) return;
    last = t;
    callback();
  };
  window.addEventListener("focus", check);
  document.addEventListener("visibilitychange", check);
  return () => {
    window.removeEventListener("focus", check);
    document.removeEventListener("visibilitychange", check);
  };
}
