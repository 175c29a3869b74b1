// Looks for a game update every 60 s and on window focus. While a game runs it only announces (once per
// version and size) and never changes the phase; otherwise it moves between "ready"/"error" and
// "outdated", or to "notInstalled" when the folder holds no client.
import { api } from "../../../bridge/api";
import { said, sizeSaid } from "../../../i18n/said";
import { isBusy, type Phase } from "../machine";
import type { PollContext } from "./context";
import { alsoOn, startPoll, type Alive, type PollRun } from "./pollRun";

export const updateWatcherPeriodMs = 60_000;

const quietPhases: readonly Phase[] = ["checking", "init", "launching", "notInstalled"];

export async function watchOnce(ctx: PollContext, alive: Alive): Promise<void> {
  const s = ctx.get();
  if (isBusy(s.phase) || quietPhases.includes(s.phase) || s.info?.local_client === true) return;
  let playing = s.phase === "playing";
  if (!playing) {
    playing = (await api.gameRunning()) === true;
    if (!alive()) return;
  }
  if (playing) {
    const r = await api.checkUpdate(true);
    if (!alive() || !r?.needs_update) return;
    const key = `${r.version}|${r.bytes_to_download}`;
    if (key === ctx.get().lastAnnouncedUpdate || !ctx.remote().notifications.gameUpdates) return;
    ctx.dispatch({ type: "set", patch: { lastAnnouncedUpdate: key } });
    const text = said("toastGameUpdatePlaying", { size: sizeSaid(r.bytes_to_download) });
    ctx.toast(text, "info");
    ctx.push(said("pushGameUpdateTitle"), text);
    return;
  }
  const r = await api.checkUpdate(false);
  if (!alive() || !r) return;
  const before = ctx.get();
  if (before.phase === "error" && before.error?.kind === "network") {
    ctx.reachable();
    return;
  }
  ctx.dispatch({ type: "watcherChecked", result: r });
  const after = ctx.get().phase;
  if (r.needs_update && before.phase !== "outdated" && after === "outdated") {
    if (before.lastVerdict === false && ctx.remote().notifications.gameUpdates) {
      const size = sizeSaid(r.bytes_to_download);
      ctx.toast(said("toastGameUpdate", { size }), "info");
      ctx.push(said("pushGameUpdateTitle"), said("pushGameUpdate", { size }));
    }
  } else if (!r.needs_update && before.phase === "outdated" && after === "ready") {
    ctx.toast(said("toastFilesOk"), "success");
  }
}

export function startUpdateWatcher(ctx: PollContext): PollRun {
  const run = startPoll({ periodMs: updateWatcherPeriodMs, immediate: false, tick: (alive) => watchOnce(ctx, alive) });
  return alsoOn(run, window, "focus");
}
