// Looks for a newer launcher every 5 min while no game runs. A newer version is applied at once when the
// launcher is idle and no launcher update has failed before; otherwise it is only announced.
import { api } from "../../../bridge/api";
import { said, words } from "../../../i18n/said";
import { isBusy, type Phase } from "../machine";
import type { PollContext } from "./context";
import { startPoll, type PollRun } from "./pollRun";

export const selfUpdatePeriodMs = 300_000;

const notNowPhases: readonly Phase[] = ["checking", "launching", "playing"];

export function startSelfUpdatePoll(ctx: PollContext, apply: (version: string) => void): PollRun {
  return startPoll({
    periodMs: selfUpdatePeriodMs,
    immediate: false,
    tick: async (alive) => {
      if (ctx.get().updatingSelf) return;
      if ((await api.gameRunning()) === true || !alive()) return;
      const release = await api.checkSelfUpdate();
      if (!alive()) return;
      if (!release) {
        ctx.dispatch({ type: "set", patch: { selfUpd: null } });
        return;
      }
      const s = ctx.get();
      if (s.selfUpd && s.selfUpd.version === release.version) return;
      ctx.dispatch({ type: "set", patch: { selfUpd: release } });
      if (!isBusy(s.phase) && !notNowPhases.includes(s.phase) && !s.selfUpdateFailed) apply(release.version);
      else ctx.toast(said("toastLauncherNew", { v: words(release.version) }), "info");
    },
  });
}
