// Running game windows against the site's limit, every 4 s and on each visibility change. The caller
// restarts it at every phase change, so it also reads at once after a launch.
import { api } from "../../../bridge/api";
import type { PollContext } from "./context";
import { startPoll, type PollRun } from "./pollRun";

export const gameWindowsPeriodMs = 4_000;

export function startGameWindowsPoll(ctx: PollContext): PollRun {
  const run = startPoll({
    periodMs: gameWindowsPeriodMs,
    immediate: true,
    skipHidden: true,
    tick: async (alive) => {
      const w = await api.gameWindows();
      if (!alive() || !w || typeof w.running !== "number" || typeof w.max !== "number") return;
      ctx.dispatch({ type: "windowsAnswered", windows: w });
    },
  });
  const onVisibility = () => run.now();
  document.addEventListener("visibilitychange", onVisibility);
  return {
    now: run.now,
    stop() {
      document.removeEventListener("visibilitychange", onVisibility);
      run.stop();
    },
  };
}
