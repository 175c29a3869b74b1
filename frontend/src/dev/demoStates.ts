// The demo's canned launcher states and account sets.
import type { AccountOverview, Character, DownloadProgress, Me } from "../bridge/records";
import { said, words } from "../i18n/said";
import type { Texts } from "../i18n/texts";
import { initSnapshot, type Snapshot } from "../state/launcher/snapshot";

export const demoStates = [
  "init",
  "notInstalled",
  "checking",
  "checkingUnknown",
  "downloading",
  "downloadingUnknown",
  "downloadPaused",
  "installingCopy",
  "installingFinalize",
  "selfUpdating",
  "outdated",
  "ready",
  "readyUpdated",
  "readyServerOffline",
  "launching",
  "playing",
  "playingFull",
  "errorNetwork",
  "errorFiles",
  "errorLaunch",
  "errorUpdate",
  "sacBlocked",
  "localClient",
] as const;

export type DemoState = (typeof demoStates)[number];

export const demoAccountSets = ["normal", "long", "empty", "loggedOut"] as const;
export type DemoAccountSetName = (typeof demoAccountSets)[number];

// States in which the driver's tick runs.
export const tickingStates: readonly DemoState[] = ["downloading", "downloadingUnknown", "checking", "installingCopy"];

const GiB = 1024 ** 3;
const MiB = 1024 ** 2;

const base: Snapshot = { ...initSnapshot, phase: "ready", serverOnline: true, windows: { running: 0, max: 3 } };

// A progress payload with every count at zero and the given values laid over it.
export const progressPayload = (over: Partial<DownloadProgress>): DownloadProgress => ({
  phase: "download",
  processed: 0,
  total: 0,
  files_done: 0,
  files_total: 0,
  speed_bps: 0,
  eta_secs: 0,
  current: "",
  paused: false,
  done: false,
  ...over,
});

function downloading(tick: number): DownloadProgress {
  const total = 3.4 * GiB;
  const speed = 23.5 * MiB;
  const processed = Math.min(total, 1.15 * GiB + 46 * MiB * tick);
  return progressPayload({
    processed,
    total,
    speed_bps: speed,
    eta_secs: Math.max(1, Math.round((total - processed) / speed)),
    files_done: 410 + tick,
    files_total: 1773,
  });
}

export function demoSnapshot(state: DemoState, tick: number, _t: Texts): Snapshot {
  const s = (over: Partial<Snapshot>): Snapshot => ({ ...base, ...over });
  switch (state) {
    case "init":
      return s({ phase: "init" });
    case "notInstalled":
      return s({ phase: "notInstalled", bytesNeeded: 6.8 * GiB });
    case "checking":
      return s({ phase: "verifying", progress: progressPayload({ phase: "verify", files_done: Math.min(3212, 1180 + 37 * tick), files_total: 3212 }) });
    case "checkingUnknown":
      return s({ phase: "checking" });
    case "downloading":
      return s({ phase: "updating", progress: downloading(tick) });
    case "downloadingUnknown":
      return s({ phase: "updating", progress: progressPayload({ processed: 310 * MiB + 12 * MiB * tick, speed_bps: 12 * MiB }) });
    case "downloadPaused":
      return s({
        phase: "updating",
        paused: true,
        progress: progressPayload({ processed: 1.4 * GiB, total: 3.4 * GiB, paused: true, files_done: 610, files_total: 1773 }),
      });
    case "installingCopy":
      return s({ phase: "updating", progress: progressPayload({ phase: "copy", files_done: Math.min(1200, 140 + 9 * tick), files_total: 1200 }) });
    case "installingFinalize":
      return s({ phase: "installing" });
    case "selfUpdating":
      return s({ phase: "selfUpdating", selfUpdVersion: "0.15.1" });
    case "outdated":
      return s({ phase: "outdated", bytesNeeded: 412 * MiB });
    case "ready":
      return s({});
    case "readyUpdated":
      return s({ flash: { title: said("stUpdated"), detail: said("stReadyDetail"), tone: "ok" } });
    case "readyServerOffline":
      return s({ serverOnline: false });
    case "launching":
      return s({ phase: "launching" });
    case "playing":
      return s({ phase: "playing", windows: { running: 1, max: 3 } });
    case "playingFull":
      return s({ phase: "playing", windows: { running: 3, max: 3 } });
    case "errorNetwork":
      return s({
        phase: "error",
        errorKind: "network",
        errorText: words("error sending request for url (https://cdn.example.invalid/client/110/manifest.json)"),
      });
    case "errorFiles":
      return s({ phase: "error", badCount: 12 });
    case "errorLaunch":
      return s({ phase: "error", errorKind: "launch", errorText: words("Не найден system\\Vy.exe: проверьте папку игры в настройках") });
    case "errorUpdate":
      return s({ phase: "error", errorKind: "update", errorText: words("Недостаточно места на диске C: нужно ещё 2,1 ГБ") });
    case "sacBlocked":
      return s({ sac: "on" });
    case "localClient":
      return s({ localClient: true });
  }
}

export interface DemoAccountSet {
  me: Me | null;
  accounts: AccountOverview[];
  saved: string[];
}

const characters = (n: number): Character[] =>
  Array.from({ length: n }, (_, i) => ({ name: `Hero${i}`, level: 70 + i, class_name: "Sentinel", online: false, noble: false }));

const demoUser = (name: string): Me => ({ id: "demo", name, email: "demo@example.invalid", image: null });
const longLogin = "a_very_long_game_account_login_that_does_not_fit_2026";

export function demoAccountSet(name: DemoAccountSetName): DemoAccountSet {
  switch (name) {
    case "normal":
      return {
        me: demoUser("Teodric"),
        accounts: [
          { login: "Лось", characters: characters(3) },
          { login: "buffer_pp", characters: characters(2) },
        ],
        saved: ["spoiler"],
      };
    case "long":
      return {
        me: demoUser("Теодрик Длинноименный-Администратор"),
        accounts: [
          { login: longLogin, characters: characters(7) },
          { login: "Лось", characters: characters(1) },
        ],
        saved: [`${longLogin}_saved`],
      };
    case "empty":
      return { me: demoUser("Teodric"), accounts: [], saved: [] };
    case "loggedOut":
      return { me: null, accounts: [], saved: [] };
  }
}
