// The record the footer's status is built from, and the phases the launcher moves through.
import type { DownloadProgress, GameWindows, SacState } from "../../bridge/records";
import { said, type Said, type SaidText } from "../../i18n/said";
import type { Texts } from "../../i18n/texts";

export type Phase =
  | "init"
  | "checking"
  | "notInstalled"
  | "outdated"
  | "updating"
  | "installing"
  | "verifying"
  | "repairing"
  | "selfUpdating"
  | "launching"
  | "playing"
  | "error"
  | "ready";

export type ErrorKind = "network" | "update" | "files" | "launch";

export type FlashTone = "busy" | "warn" | "ok" | "error";

// A short-lived status card that stands in for the "ready" status.
export interface Flash {
  title: Said;
  detail: Said;
  tone: FlashTone;
}

export interface Snapshot {
  phase: Phase;
  progress: DownloadProgress | null;
  paused: boolean;
  bytesNeeded: number;
  badCount: number;
  errorKind: ErrorKind | string | null;
  errorText: Said | null;
  serverOnline: boolean | null;
  sac: SacState | string;
  selfUpdVersion: string | null;
  launcherUpdate: string | null;
  flash: Flash | null;
  localClient: boolean;
  windows: GameWindows | null;
  // The first install in this folder was begun and is not finished: "outdated" then means "not finished".
  unfinishedInstall: boolean;
}

export const initSnapshot: Snapshot = Object.freeze({
  phase: "init",
  progress: null,
  paused: false,
  bytesNeeded: 0,
  badCount: 0,
  errorKind: null,
  errorText: null,
  serverOnline: null,
  sac: "off",
  selfUpdVersion: null,
  launcherUpdate: null,
  flash: null,
  localClient: false,
  windows: null,
  unfinishedInstall: false,
}) as Snapshot;

// Phases in which a download, verify, repair or launcher update is under way.
export const busyPhases: readonly Phase[] = ["updating", "installing", "repairing", "verifying", "selfUpdating"];

// What keeps the game files busy: a download, verify or repair ("files"), the launcher's own update
// ("launcher"), or nothing. While either runs no other file task, launcher update or folder change may start:
// the back end would refuse it, and the page would lose the running task's pause and cancel.
export type FilesHeld = "files" | "launcher" | null;

export function filesHeld(phase: Phase, updatingSelf: boolean): FilesHeld {
  if (updatingSelf || phase === "selfUpdating") return "launcher";
  return busyPhases.includes(phase) ? "files" : null;
}

// Why the buttons that would start one are disabled now; null while nothing holds the files.
export function filesHeldSaid(held: FilesHeld): SaidText | null {
  if (held === "launcher") return said("busyLauncherUpdate");
  return held === "files" ? said("busyFileTask") : null;
}

export function filesHeldReason(held: FilesHeld, t: Pick<Texts, "busyFileTask" | "busyLauncherUpdate">): string | null {
  const reason = filesHeldSaid(held);
  return reason && t[reason.key as "busyFileTask" | "busyLauncherUpdate"];
}
