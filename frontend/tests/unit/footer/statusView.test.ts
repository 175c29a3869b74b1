import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DownloadProgress } from "../../../src/bridge/records";
import { progressPayload } from "../../../src/dev/demoStates";
import { setFormatLanguage } from "../../../src/i18n/format";
import { said, words } from "../../../src/i18n/said";
import { en } from "../../../src/i18n/texts";
import { formatProgress } from "../../../src/footer/formatProgress";
import { buildStatusView, type StatusView } from "../../../src/footer/statusView";
import { initSnapshot, type Snapshot } from "../../../src/state/launcher/snapshot";

beforeEach(() => setFormatLanguage("en"));
afterEach(() => setFormatLanguage("ru"));

const GiB = 1024 ** 3;
const MiB = 1024 ** 2;
const ready: Snapshot = { ...initSnapshot, phase: "ready", serverOnline: true };
const payload = progressPayload;
const view = (over: Partial<Snapshot>) => buildStatusView({ ...ready, ...over }, en);
const pick = (v: StatusView) => ({
  tone: v.tone,
  title: v.title,
  detail: v.detail,
  action: `${v.action.id}:${v.action.label}:${v.action.enabled ? "on" : "off"}`,
  canPause: v.canPause,
  canVerify: v.canVerify,
  reason: v.reason,
});

describe("buildStatusView", () => {
  it.each<[string, Partial<Snapshot>, ReturnType<typeof pick>]>([
    ["init waits for the check", { phase: "init" },
      { tone: "busy", title: "Preparing…", detail: "", action: `none:Play:off`, canPause: false, canVerify: false, reason: "Wait for the check to finish" }],
    ["not installed with a known size", { phase: "notInstalled", bytesNeeded: 6.8 * GiB },
      { tone: "warn", title: "The game is not installed", detail: "Download: 6.8 GB", action: `install:Install:on`, canPause: false, canVerify: false, reason: null }],
    ["not installed, size unknown", { phase: "notInstalled" },
      { tone: "warn", title: "The game is not installed", detail: "You can choose the folder in settings", action: `install:Install:on`, canPause: false, canVerify: false, reason: null }],
    ["outdated", { phase: "outdated", bytesNeeded: 412 * MiB },
      { tone: "warn", title: "Update available", detail: "A game update is out: 412.0 MB. Press Update.", action: `update:Update:on`, canPause: false, canVerify: true, reason: null }],
    ["downloading can pause", { phase: "updating", progress: payload({ processed: GiB, total: 2 * GiB }) },
      { tone: "busy", title: "Downloading update", detail: "", action: `none:Play:off`, canPause: true, canVerify: false, reason: "Wait for the update to finish" }],
    ["copying cannot pause", { phase: "updating", progress: payload({ phase: "copy", files_done: 1, files_total: 4 }) },
      { tone: "busy", title: "Installing update", detail: "Copying files from the main client", action: `none:Play:off`, canPause: false, canVerify: false, reason: "Wait for the update to finish" }],
    ["verifying can pause", { phase: "verifying" },
      { tone: "busy", title: "Checking files", detail: "", action: `none:Play:off`, canPause: true, canVerify: false, reason: "Wait for the check to finish" }],
    ["launcher update applying", { phase: "selfUpdating", selfUpdVersion: "0.16.0" },
      { tone: "busy", title: "Installing update", detail: "New launcher version 0.16.0", action: `none:Play:off`, canPause: false, canVerify: false, reason: "Wait for the update to finish" }],
    ["launching", { phase: "launching" },
      { tone: "busy", title: "Starting the game…", detail: "Checking files before entering", action: `none:Starting…:off`, canPause: false, canVerify: false, reason: null }],
    ["playing with a window left", { phase: "playing", windows: { running: 1, max: 3 } },
      { tone: "ok", title: "The game is running", detail: `You can open another window · Game windows: 1 of 3, 2 more available`, action: `play:Play:on`, canPause: false, canVerify: false, reason: null }],
    ["playing with every window open: no promise of another", { phase: "playing", windows: { running: 1, max: 1 } },
      { tone: "ok", title: "The game is running", detail: "Game windows: 1 of 1, no more available", action: `play:Play:off`, canPause: false, canVerify: false, reason: "Window limit reached" }],
    ["ready with full windows", { windows: { running: 2, max: 2 } },
      { tone: "ok", title: "Ready to play", detail: `Client is up to date · Game windows: 2 of 2, no more available`, action: `play:Play:off`, canPause: false, canVerify: true, reason: "Window limit reached" }],
    ["ready, server offline first", { serverOnline: false },
      { tone: "ok", title: "Ready to play", detail: "The server is offline right now", action: `play:Play:on`, canPause: false, canVerify: true, reason: null }],
    ["ready, server not known yet", { serverOnline: null },
      { tone: "ok", title: "Ready to play", detail: "Client is up to date", action: `play:Play:on`, canPause: false, canVerify: true, reason: null }],
    ["local client cannot verify", { localClient: true },
      { tone: "ok", title: "Ready to play", detail: "Local test client", action: `play:Play:on`, canPause: false, canVerify: false, reason: null }],
    ["flash card in place of ready", { flash: { title: said("stUpdated"), detail: said("stReadyDetail"), tone: "ok" } },
      { tone: "ok", title: "Update installed", detail: "Client is up to date", action: `play:Play:on`, canPause: false, canVerify: true, reason: null }],
    ["Smart App Control on beats a flash", { sac: "on", flash: { title: words("x"), detail: words("y"), tone: "ok" } },
      { tone: "error", title: "Windows blocks the game", detail: "Turn off Smart App Control in Windows settings", action: `sac:Turn off:on`, canPause: false, canVerify: false, reason: null }],
    ["evaluation does not block", { sac: "evaluation" },
      { tone: "ok", title: "Ready to play", detail: "Client is up to date", action: `play:Play:on`, canPause: false, canVerify: true, reason: null }],
    ["damaged files", { phase: "error", badCount: 12, errorKind: "launch", errorText: words("x") },
      { tone: "error", title: "Files are damaged", detail: "Damaged files: 12. Repair downloads them again.", action: `repair:Repair:on`, canPause: false, canVerify: true, reason: null }],
    ["network error uses fixed texts", { phase: "error", errorKind: "network", errorText: words("error sending request") },
      { tone: "error", title: "No connection", detail: "The update server is unreachable. Check your internet and retry.", action: `retry:Retry:on`, canPause: false, canVerify: false, reason: null }],
    ["launch error shows its text", { phase: "error", errorKind: "launch", errorText: words("no exe") },
      { tone: "error", title: "The game did not start", detail: "no exe", action: `retry:Retry:on`, canPause: false, canVerify: true, reason: null }],
    ["files error uses the generic title", { phase: "error", errorKind: "files", errorText: words("bad") },
      { tone: "error", title: "Error", detail: "bad", action: `retry:Retry:on`, canPause: false, canVerify: true, reason: null }],
    ["launcher update replaces ready", { launcherUpdate: "0.16.0" },
      { tone: "warn", title: "A new launcher version is out", detail: "Version 0.16.0: update the launcher to play", action: `selfUpdate:Update launcher:on`, canPause: false, canVerify: false, reason: null }],
    ["launcher update does not replace playing", { phase: "playing", launcherUpdate: "0.16.0" },
      { tone: "ok", title: "The game is running", detail: "You can open another window", action: `play:Play:on`, canPause: false, canVerify: false, reason: null }],
  ])("%s", (_name, over, expected) => {
    expect(pick(view(over))).toEqual(expected);
  });

  it("draws an indeterminate bar where the phase has no payload, and none where it must not", () => {
    expect(view({ phase: "init" }).progress).toEqual({ pct: null, line: "" });
    expect(view({ phase: "updating" }).progress).toEqual({ pct: null, line: "Preparing download…" });
    expect(view({ phase: "launching" }).progress).toBeNull();
    expect(view({ phase: "ready" }).progress).toBeNull();
  });

  it("installing shows its payload as not paused even when the snapshot says paused", () => {
    const v = view({ phase: "installing", paused: true, progress: payload({ phase: "verify", files_done: 5, files_total: 10 }) });
    expect(v.progress).toEqual({ pct: 50, line: "5 of 10 · 50%" });
    expect(v.paused).toBe(true);
  });
});

describe("formatProgress", () => {
  it.each<[string, DownloadProgress | null, boolean, ReturnType<typeof formatProgress>]>([
    ["no payload", null, false, null],
    ["download with speed and time left",
      payload({ processed: 1.2 * GiB, total: 3.4 * GiB, speed_bps: 5.6 * MiB, eta_secs: 125 }), false,
      { pct: (1.2 / 3.4) * 100, line: "1.2 GB of 3.4 GB · 5.6 MB/s · left 2 min 5 s" }],
    ["paused download hides speed and time", payload({ processed: GiB, total: 2 * GiB, speed_bps: MiB, eta_secs: 9 }), true,
      { pct: 50, line: "1.0 GB of 2.0 GB · paused" }],
    ["unknown total: bytes only, indeterminate", payload({ processed: 310 * MiB, speed_bps: 12 * MiB, eta_secs: 30 }), false,
      { pct: null, line: "310.0 MB · 12.0 MB/s" }],
    ["over-full download is clamped", payload({ processed: 5, total: 4 }), false, { pct: 100, line: "5 B of 4 B" }],
    ["verify counts files", payload({ phase: "verify", files_done: 1180, files_total: 3212 }), false,
      { pct: (1180 / 3212) * 100, line: "1180 of 3212 · 36%" }],
    ["paused copy", payload({ phase: "copy", files_done: 3, files_total: 4 }), true, { pct: 75, line: "3 of 4 · 75% · paused" }],
    ["verify without a total", payload({ phase: "verify", files_done: 7 }), false, { pct: null, line: "" }],
  ])("%s", (_name, p, paused, expected) => {
    expect(formatProgress(p, paused, en)).toEqual(expected);
  });
});
