// What the footer shows (ring, title, detail, bar, main button) for one launcher snapshot.
import { fillText } from "../i18n/fillText";
import { formatBytes } from "../i18n/format";
import { saidNothing, sayIn } from "../i18n/said";
import type { Texts } from "../i18n/texts";
import type { Phase, Snapshot } from "../state/launcher/snapshot";
import { formatProgress, type ProgressLine } from "./formatProgress";

export type StatusTone = "busy" | "warn" | "ok" | "error";
export type ActionId = "play" | "install" | "update" | "selfUpdate" | "repair" | "retry" | "sac" | "none";

export interface StatusAction {
  id: ActionId;
  label: string;
  enabled: boolean;
  busy: boolean;
}

export interface StatusView {
  phase: Phase;
  tone: StatusTone;
  title: string;
  detail: string;
  progress: ProgressLine | null;
  action: StatusAction;
  canPause: boolean;
  paused: boolean;
  canVerify: boolean;
  reason: string | null;
}

const joinParts = (...parts: string[]) => parts.filter((p) => p !== "").join(" · ");

export function buildStatusView(s: Snapshot, t: Texts): StatusView {
  const base = { phase: s.phase, progress: null, canPause: false, paused: s.paused, canVerify: false, reason: null };
  const waiting = (label: string): StatusAction => ({ id: "none", label, enabled: false, busy: true });
  const enabled = (id: ActionId, label: string): StatusAction => ({ id, label, enabled: true, busy: false });
  const serverLine = s.serverOnline === false ? t.stServerOffline : "";
  const w = s.windows;
  const full = w != null && w.running >= w.max;
  const windowsLine = !w
    ? ""
    : fillText(full ? t.stWindowsFull : t.stWindows, { n: w.running, max: w.max, left: Math.max(0, w.max - w.running) });
  const withWindows = (text: string) => joinParts(text, windowsLine);
  const play: StatusAction = { id: "play", label: t.play, enabled: !full, busy: false };
  const playReason = full ? t.stWindowsFullReason : null;
  const progressOr = (paused: boolean, fallback: ProgressLine | null) => formatProgress(s.progress, paused, t) ?? fallback;
  const busy = (title: string, detail: string, progress: ProgressLine | null, reason: string, canPause = false): StatusView => ({
    ...base,
    tone: "busy",
    title,
    detail,
    progress,
    action: waiting(t.play),
    canPause,
    reason,
  });

  if (s.launcherUpdate && (s.phase === "ready" || s.phase === "error" || s.phase === "outdated")) {
    return {
      ...base,
      tone: "warn",
      title: t.stLauncherUpdateTitle,
      detail: fillText(t.stLauncherUpdateDetail, { v: s.launcherUpdate }),
      action: enabled("selfUpdate", t.updateLauncher),
    };
  }

  const indeterminate = (line = ""): ProgressLine => ({ pct: null, line });
  switch (s.phase) {
    case "init":
      return busy(t.stInit, "", indeterminate(), t.stWaitCheck);
    case "checking":
      return busy(t.stChecking, "", progressOr(s.paused, indeterminate()), t.stWaitCheck);
    case "notInstalled":
      return {
        ...base,
        tone: "warn",
        title: t.stNotInstalled,
        detail: s.bytesNeeded > 0 ? fillText(t.stNotInstalledDetail, { size: formatBytes(s.bytesNeeded) }) : t.stNotInstalledHint,
        action: enabled("install", t.stInstall),
      };
    case "outdated": {
      // A first install that stopped part-way also needs files, but it is no update of an installed game.
      const unfinished = s.unfinishedInstall;
      return {
        ...base,
        tone: "warn",
        title: unfinished ? t.stInstallUnfinished : t.stUpdateAvailable,
        detail: fillText(unfinished ? t.stInstallUnfinishedDetail : t.stUpdateSize, { size: formatBytes(s.bytesNeeded) }),
        action: unfinished ? enabled("install", t.stInstall) : enabled("update", t.update),
        canVerify: true,
      };
    }
    case "updating": {
      const progress = progressOr(s.paused, indeterminate(t.stPreparing));
      // Copying from another client folder cannot be paused.
      if (s.progress?.phase === "copy") return busy(t.stInstalling, t.stStageCopy, progress, t.stWaitUpdate);
      return busy(t.stDownloading, "", progress, t.stWaitUpdate, true);
    }
    case "installing":
      return busy(t.stInstalling, t.stStageFinalize, progressOr(false, indeterminate()), t.stWaitUpdate);
    case "verifying":
      return busy(t.stChecking, "", progressOr(s.paused, indeterminate()), t.stWaitCheck, true);
    case "repairing":
      return busy(t.stRepairing, "", progressOr(s.paused, indeterminate()), t.stWaitUpdate, true);
    case "selfUpdating":
      return busy(t.stInstalling, fillText(t.stStageLauncher, { v: s.selfUpdVersion ?? "" }), indeterminate(), t.stWaitUpdate);
    case "launching":
      return {
        ...base,
        tone: "busy",
        title: t.stLaunching,
        detail: t.stLaunchingDetail,
        progress: formatProgress(s.progress, false, t),
        action: waiting(t.stLaunchingBtn),
      };
    case "playing":
      return {
        ...base,
        tone: "ok",
        title: t.stRunning,
        // "You can open another window" only while another window may be opened.
        detail: withWindows(serverLine || (full ? "" : t.stRunningDetail)),
        action: play,
        reason: playReason,
      };
    case "error": {
      if (s.badCount > 0) {
        return {
          ...base,
          tone: "error",
          title: t.stErrFilesTitle,
          detail: fillText(t.stErrFiles, { n: s.badCount }),
          action: enabled("repair", t.repair),
          canVerify: true,
        };
      }
      const network = s.errorKind === "network";
      const title =
        network ? t.stErrNetworkTitle
        : s.errorKind === "launch" ? t.stErrLaunchTitle
        : s.errorKind === "update" ? t.stErrUpdateTitle
        : t.stErrTitle;
      return {
        ...base,
        tone: "error",
        title,
        detail: network ? t.stErrNetwork : sayIn(t, s.errorText ?? saidNothing),
        action: enabled("retry", t.retry),
        canVerify: !network,
      };
    }
    default:
      break;
  }

  // "ready"
  if (s.sac === "on") {
    return { ...base, tone: "error", title: t.stSacTitle, detail: t.stSacDetail, action: enabled("sac", t.stSacAction) };
  }
  if (s.flash) {
    return {
      ...base,
      tone: s.flash.tone,
      title: sayIn(t, s.flash.title),
      detail: withWindows(sayIn(t, s.flash.detail)),
      action: play,
      canVerify: !s.localClient,
      reason: playReason,
    };
  }
  return {
    ...base,
    tone: "ok",
    title: t.stReady,
    detail: withWindows(serverLine || (s.localClient ? t.stReadyLocal : t.stReadyDetail)),
    action: play,
    canVerify: !s.localClient,
    reason: playReason,
  };
}
