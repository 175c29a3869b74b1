// Ping of the game server every 30 s; a failure shows as no value.
import { api } from "../../../bridge/api";
import type { PollContext } from "./context";
import { startPoll, type PollRun } from "./pollRun";

export const pingPeriodMs = 30_000;

export function startPingPoll(ctx: PollContext): PollRun {
  return startPoll({
    periodMs: pingPeriodMs,
    immediate: true,
    skipHidden: true,
    tick: async (alive) => {
      let ms: number | null;
      try {
        const answer = await api.pingServer();
        ms = typeof answer === "number" && Number.isFinite(answer) ? answer : null;
      } catch {
        ms = null;
      }
      if (alive()) ctx.dispatch({ type: "set", patch: { pingMs: ms } });
    },
  });
}
