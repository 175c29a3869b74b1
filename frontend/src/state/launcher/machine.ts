// The launcher's state as a pure reducer over events. Every change of the phase happens here, in one of
// the transitions below; the actions and polls only say what happened.
import type {
  AppInfo,
  CheckUpdateResult,
  DownloadProgress,
  GameWindows,
  LauncherConfig,
  Me,
  MeOverview,
  SacState,
  SelfUpdateInfo,
  ServerStatus,
} from "../../bridge/records";
import type { Said } from "../../i18n/said";
import { failureRecord, type ErrorKind, type ErrorRecord } from "./failure";
import { busyPhases, type Flash, type Phase, type Snapshot } from "./snapshot";
import { withToast, withoutToast, type Toast, type ToastType } from "./toasts";

export type { Phase };
export { busyPhases };

export function isBusy(phase: Phase): boolean {
  return busyPhases.includes(phase);
}

export const fallbackGameLangs = ["ru", "en"];

export type AuthState = "idle" | "waiting";

export interface LauncherState {
  phase: Phase;
  progress: DownloadProgress | null;
  paused: boolean;
  bytesNeeded: number;
  bad: string[];
  error: ErrorRecord | null;
  flash: Flash | null;
  sac: SacState;
  // Null until the first successful status read; the polls' own memory lives in serverMemory.
  serverOnline: boolean | null;
  serverMemory: boolean | null;
  servers: ServerStatus[] | null;
  pingMs: number | null;
  windows: GameWindows | null;
  info: AppInfo | null;
  config: LauncherConfig | null;
  selfUpd: SelfUpdateInfo | null;
  updatingSelf: boolean;
  // Set for good by a failed launcher update: the poll then only announces newer versions.
  selfUpdateFailed: boolean;
  lastVerdict: boolean | null;
  lastDownloadSize: number;
  lastAnnouncedUpdate: string;
  // A first install was begun in the configured folder and no verdict has said the game is complete since.
  // The store keeps it in the page's storage by folder, so that a restart still knows it.
  unfinishedInstall: boolean;
  me: Me | null;
  overview: MeOverview | null;
  savedLogins: string[];
  gameLangs: string[];
  authState: AuthState;
  authCode: string | null;
  // The sign-in address while no browser took it: the overlay shows it to open elsewhere.
  authLink: string | null;
  authError: Said | null;
  linkOffer: string[];
  toasts: Toast[];
}

export const initialLauncherState: LauncherState = {
  phase: "init",
  progress: null,
  paused: false,
  bytesNeeded: 0,
  bad: [],
  error: null,
  flash: null,
  sac: "off",
  serverOnline: null,
  serverMemory: null,
  servers: null,
  pingMs: null,
  windows: null,
  info: null,
  config: null,
  selfUpd: null,
  updatingSelf: false,
  selfUpdateFailed: false,
  lastVerdict: null,
  lastDownloadSize: 0,
  lastAnnouncedUpdate: "",
  unfinishedInstall: false,
  me: null,
  overview: null,
  savedLogins: [],
  gameLangs: fallbackGameLangs,
  authState: "idle",
  authCode: null,
  authLink: null,
  authError: null,
  linkOffer: [],
  toasts: [],
};

// Fields that change without touching the phase or the action bookkeeping.
export type PlainFields = Pick<
  LauncherState,
  | "sac"
  | "servers"
  | "pingMs"
  | "info"
  | "config"
  | "selfUpd"
  | "lastAnnouncedUpdate"
  | "unfinishedInstall"
  | "me"
  | "overview"
  | "savedLogins"
  | "gameLangs"
  | "authState"
  | "authCode"
  | "authLink"
  | "authError"
  | "linkOffer"
>;

export type LauncherEvent =
  | { type: "set"; patch: Partial<PlainFields> }
  | { type: "progressShown"; payload: DownloadProgress }
  | { type: "progressReset" }
  | { type: "pausedSet"; paused: boolean }
  | { type: "flashSet"; flash: Flash | null }
  | { type: "failed"; kind: Exclude<ErrorKind, "network">; reason: unknown; shown?: Said; release?: string }
  | { type: "checkStarted" }
  | { type: "checkDone"; result: CheckUpdateResult }
  | { type: "updateStarted" }
  | { type: "updateDownloaded" }
  | { type: "updateChecked"; result: CheckUpdateResult }
  | { type: "verifyStarted" }
  | { type: "filesBad"; bad: string[] }
  | { type: "badCleared" }
  | { type: "repairStarted" }
  | { type: "launchStarted" }
  | { type: "launched" }
  | { type: "launchSettled" }
  | { type: "selfUpdateStarted"; version?: string }
  | { type: "selfUpdateFailed" }
  | { type: "gameEnded" }
  | { type: "watcherChecked"; result: CheckUpdateResult }
  | { type: "serverAnswered"; servers: ServerStatus[] }
  | { type: "serverFailed" }
  | { type: "windowsAnswered"; windows: GameWindows }
  | { type: "toastAdded"; text: Said; toastType: ToastType; id?: string }
  | { type: "toastDismissed"; id: string };

const cleared = { progress: null, error: null } as const;

function notInstalled(r: CheckUpdateResult): boolean {
  return r.files_total > 0 && r.missing >= r.files_total;
}

// Every verdict of a check goes through here: a game that needs nothing is a finished install.
function verdict(s: LauncherState, r: CheckUpdateResult): Partial<LauncherState> {
  return {
    bytesNeeded: r.bytes_to_download,
    lastVerdict: r.needs_update,
    unfinishedInstall: s.unfinishedInstall && r.needs_update,
  };
}

export function reduce(s: LauncherState, e: LauncherEvent): LauncherState {
  switch (e.type) {
    case "set":
      return { ...s, ...e.patch };
    case "progressShown":
      return { ...s, progress: e.payload, paused: e.payload.paused === true };
    case "progressReset":
      return s.progress === null ? s : { ...s, progress: null };
    case "pausedSet":
      return { ...s, paused: e.paused };
    case "flashSet":
      return { ...s, flash: e.flash };
    case "failed":
      return { ...s, progress: null, error: failureRecord(e.kind, e.reason, e.shown, e.release), phase: "error" };
    case "checkStarted":
      return { ...s, ...cleared, phase: s.phase === "init" ? "init" : "checking" };
    case "checkDone": {
      const r = e.result;
      const phase: Phase = r.needs_update ? (notInstalled(r) ? "notInstalled" : "outdated") : "ready";
      return { ...s, ...verdict(s, r), lastDownloadSize: r.bytes_to_download, phase };
    }
    case "updateStarted":
      return {
        ...s,
        ...cleared,
        paused: false,
        bad: [],
        flash: null,
        unfinishedInstall: s.unfinishedInstall || s.phase === "notInstalled",
        phase: "updating",
      };
    case "updateDownloaded":
      return { ...s, progress: null, phase: "installing" };
    case "updateChecked":
      return { ...s, ...verdict(s, e.result), phase: e.result.needs_update ? "outdated" : "ready" };
    case "verifyStarted":
      return { ...s, ...cleared, paused: false, flash: null, phase: "verifying" };
    case "filesBad":
      // A client that is not installed has nothing to be damaged: its verdict stands.
      return s.phase === "notInstalled" ? s : { ...s, bad: e.bad, phase: "error" };
    case "badCleared":
      return s.bad.length === 0 ? s : { ...s, bad: [] };
    case "repairStarted":
      return { ...s, ...cleared, paused: false, flash: null, phase: "repairing" };
    case "launchStarted":
      return { ...s, ...cleared, flash: null, phase: "launching" };
    case "launched":
      // The count read before the launch is no longer true: the footer counts again at the next reading.
      return { ...s, bad: [], windows: null, phase: "playing" };
    case "launchSettled":
      // The pre-launch check was cancelled, or a newer launcher explains a refusal.
      return { ...s, phase: "ready" };
    case "selfUpdateStarted": {
      const selfUpd =
        e.version && s.selfUpd === null ? { version: e.version, current: s.info?.version ?? "" } : s.selfUpd;
      return { ...s, progress: null, updatingSelf: true, selfUpd, phase: "selfUpdating" };
    }
    case "selfUpdateFailed":
      return { ...s, selfUpdateFailed: true, updatingSelf: false };
    case "gameEnded":
      // No game process is left: the count says so too.
      return s.phase === "playing" ? { ...s, phase: "ready", windows: s.windows && { ...s.windows, running: 0 } } : s;
    case "watcherChecked": {
      const r = e.result;
      let phase = s.phase;
      // A folder with no client in it is no outdated game, whichever check finds it so.
      if (r.needs_update && (phase === "ready" || phase === "error")) phase = notInstalled(r) ? "notInstalled" : "outdated";
      else if (!r.needs_update && phase === "outdated") phase = "ready";
      return { ...s, ...verdict(s, r), phase };
    }
    case "serverAnswered": {
      const online = e.servers[0]?.online === true;
      return { ...s, servers: e.servers, serverOnline: online, serverMemory: online };
    }
    case "serverFailed":
      return { ...s, serverMemory: false };
    case "windowsAnswered": {
      // The footer's phase and its count come from this one reading: no client left ends "playing" with it.
      const phase = s.phase === "playing" && e.windows.running === 0 ? "ready" : s.phase;
      const w = s.windows;
      if (phase === s.phase && w && w.running === e.windows.running && w.max === e.windows.max) return s;
      return { ...s, phase, windows: { running: e.windows.running, max: e.windows.max } };
    }
    case "toastAdded": {
      const toasts = withToast(s.toasts, e.text, e.toastType, e.id);
      return toasts === s.toasts ? s : { ...s, toasts };
    }
    case "toastDismissed": {
      const toasts = withoutToast(s.toasts, e.id);
      return toasts === s.toasts ? s : { ...s, toasts };
    }
  }
}

export function snapshotOf(s: LauncherState): Snapshot {
  return {
    phase: s.phase,
    progress: s.progress,
    paused: s.paused,
    bytesNeeded: s.bytesNeeded,
    badCount: s.bad.length,
    errorKind: s.error?.kind ?? null,
    errorText: s.error?.text ?? null,
    serverOnline: s.serverOnline,
    sac: s.sac,
    selfUpdVersion: s.selfUpd?.version ?? null,
    launcherUpdate: s.updatingSelf ? null : (s.selfUpd?.version ?? null),
    flash: s.flash,
    localClient: s.info?.local_client === true,
    windows: s.windows,
    unfinishedInstall: s.unfinishedInstall,
  };
}
