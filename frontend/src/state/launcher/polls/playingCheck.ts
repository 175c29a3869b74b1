// While a game runs: every 20 s ask whether any game process is left; none ends "playing".
import { api } from "../../../bridge/api";
import type { PollContext } from "./context";
import { startPoll, type PollRun } from "./pollRun";

export const playingCheckPeriodMs = 20_000;

export function startPlayingCheck(ctx: PollContext): PollRun {
  return startPoll({
    periodMs: playingCheckPeriodMs,
    immediate: false,
    tick: async () => {
      const running = await api.gameRunning();
      if (running === false) ctx.dispatch({ type: "gameEnded" });
    },
  });
}
