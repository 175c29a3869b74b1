// The page's Discord presence driver: while the game runs and presence is allowed, it keeps the player's
// Discord status current through the back end, and it clears the status once that no longer holds.

import { useEffect, useRef } from "react";
import { api } from "../../bridge/api";
import type { MeOverview, PresenceButton } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import type { Texts } from "../../i18n/texts";
import { onPrefsChange, prefs } from "../../prefs/prefs";
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import { discordInviteUrl } from "../../lib/discordInvite";

export const presencePeriodMs = 60_000;

export interface PresenceInputs {
  remote: RemoteUiConfig;
  overview: MeOverview | null;
  apiBase: string | null;
  t: Texts;
}

export interface PresenceDeps {
  gameRunning: () => Promise<boolean>;
  presenceSet: (appId: string, details: string, stateText: string, start: number, buttons: PresenceButton[]) => Promise<unknown>;
  presenceClear: () => Promise<unknown>;
  presenceAllowed: () => boolean;
  // Seconds since 1970, fractions included.
  now: () => number;
}

export interface PresenceDriver {
  tick: () => Promise<void>;
  stop: () => void;
}

export function presenceEnabled(remote: RemoteUiConfig, allowedHere: boolean): boolean {
  const d = remote?.discord;
  return d?.presence === true && allowedHere && typeof d.appId === "string" && d.appId !== "";
}

// The first online character, accounts and their characters taken in order.
export function presenceStateText(overview: MeOverview | null, t: Texts): string {
  for (const account of overview?.accounts ?? []) {
    for (const c of account?.characters ?? []) {
      if (c?.online === true) return `${c.name} · ${c.class_name} ${c.level}`;
    }
  }
  return t.presenceInGame;
}

export function presenceButtons(remote: RemoteUiConfig, apiBase: string | null, t: Texts): PresenceButton[] {
  const buttons: PresenceButton[] = [[t.presenceBtnDiscord, discordInviteUrl(remote?.discord?.inviteCode)]];
  if (apiBase) buttons.push([t.presenceBtnSite, apiBase]);
  return buttons;
}

// Ticks may overlap (the timer and a preference change), but only the newest one acts, and the actions run
// one after another. So a set still on its way when the player switches presence off is followed by the
// clear, and presence never comes back on its own.
export function createPresenceDriver(read: () => PresenceInputs, deps: PresenceDeps): PresenceDriver {
  let stopped = false;
  let newest = 0;
  let start: number | null = null;
  let shown = false;
  let actions: Promise<void> = Promise.resolve();

  const act = async (seq: number, inputs: PresenceInputs, enabled: boolean, running: boolean) => {
    if (stopped || seq !== newest) return;
    if (!enabled || !running) {
      start = null;
      if (shown) {
        shown = false;
        await deps.presenceClear().catch(() => {});
      }
      return;
    }
    // Discord counts the elapsed time from here; it does not restart while the game keeps running.
    if (start === null) start = Math.floor(deps.now());
    const { remote, overview, apiBase, t } = inputs;
    try {
      await deps.presenceSet(
        remote.discord.appId,
        t.presenceDetails,
        presenceStateText(overview, t),
        start,
        presenceButtons(remote, apiBase, t),
      );
      shown = true;
    } catch {
      // Tried again at the next tick; nothing was shown, so nothing needs clearing.
      shown = false;
    }
  };

  const tick = async () => {
    if (stopped) return;
    const seq = ++newest;
    const inputs = read();
    const enabled = presenceEnabled(inputs.remote, deps.presenceAllowed());
    const running = enabled ? await deps.gameRunning().then((v) => v === true, () => false) : false;
    if (stopped || seq !== newest) return;
    const run = actions.then(() => act(seq, inputs, enabled, running));
    actions = run;
    await run;
  };

  return {
    tick,
    stop: () => {
      stopped = true;
    },
  };
}

// Run once by the launcher's state hook for the life of the page, with the latest inputs on every render.
// `gameRunning` is the hook's own check of the game; the back end is asked when none is given.
export function usePresenceDriver(
  remote: RemoteUiConfig,
  overview: MeOverview | null,
  apiBase: string | null | undefined,
  gameRunning?: () => Promise<boolean>,
): void {
  const { t } = useI18n();
  const latest = useRef({ inputs: { remote, overview, apiBase: apiBase ?? null, t }, gameRunning });
  latest.current = { inputs: { remote, overview, apiBase: apiBase ?? null, t }, gameRunning };

  useEffect(() => {
    const driver = createPresenceDriver(() => latest.current.inputs, {
      gameRunning: () => (latest.current.gameRunning ?? api.gameRunning)(),
      presenceSet: api.presenceSet,
      presenceClear: api.presenceClear,
      presenceAllowed: prefs.presence,
      now: () => Date.now() / 1000,
    });
    void driver.tick();
    const timer = window.setInterval(() => void driver.tick(), presencePeriodMs);
    const off = onPrefsChange(() => void driver.tick());
    // Leaving the page stops the driver without clearing: the back end's connection ends with the process.
    return () => {
      driver.stop();
      window.clearInterval(timer);
      off();
    };
  }, []);
}
