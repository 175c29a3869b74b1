// Server status every 30 s: tells the player when the server comes back or goes away. The first answer
// only fills the memory, so opening the launcher never raises a toast.
import { api } from "../../../bridge/api";
import type { ServerStatus } from "../../../bridge/records";
import { said } from "../../../i18n/said";
import type { PollContext } from "./context";
import { startPoll, type PollRun } from "./pollRun";

export const serverStatusPeriodMs = 30_000;

export function startServerStatusPoll(ctx: PollContext): PollRun {
  return startPoll({
    periodMs: serverStatusPeriodMs,
    immediate: true,
    skipHidden: true,
    tick: async (alive) => {
      let list: ServerStatus[];
      try {
        const answer = await api.serverStatus();
        if (!Array.isArray(answer)) throw new Error("not a list");
        list = answer;
      } catch {
        if (alive()) ctx.dispatch({ type: "serverFailed" });
        return;
      }
      if (!alive()) return;
      const memory = ctx.get().serverMemory;
      const first = list[0];
      const online = first?.online === true;
      if (memory !== null && ctx.remote().notifications.serverStatus) {
        if (memory === false && online) {
          const n = typeof first.players === "number" ? first.players : 0;
          ctx.toast(said("toastServerUp", { n }), "success");
          ctx.push(said("brandTitle"), said("pushServerUp", { n }));
        } else if (memory === true && !online) {
          ctx.toast(said("toastServerDown"), "warn");
        }
      }
      ctx.dispatch({ type: "serverAnswered", servers: list });
      ctx.reachable();
    },
  });
}
