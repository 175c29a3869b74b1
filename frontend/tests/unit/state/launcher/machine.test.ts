import { describe, expect, it } from "vitest";
import type { CheckUpdateResult } from "../../../../src/bridge/records";
import { saidNothing, words } from "../../../../src/i18n/said";
import {
  initialLauncherState,
  reduce,
  snapshotOf,
  type LauncherEvent,
  type LauncherState,
  type Phase,
} from "../../../../src/state/launcher/machine";

const allPhases: Phase[] = [
  "init",
  "checking",
  "notInstalled",
  "outdated",
  "updating",
  "installing",
  "verifying",
  "repairing",
  "selfUpdating",
  "launching",
  "playing",
  "error",
  "ready",
];

function check(over: Partial<CheckUpdateResult> = {}): CheckUpdateResult {
  return { version: "1", needs_update: false, missing: 0, mismatched: 0, bytes_to_download: 0, files_total: 10, ...over };
}

const upToDate = check();
const needsFiles = check({ needs_update: true, missing: 2, bytes_to_download: 500 });
const nothingThere = check({ needs_update: true, missing: 10, files_total: 10, bytes_to_download: 9000 });
const emptyManifest = check({ needs_update: true, missing: 0, files_total: 0, bytes_to_download: 0 });
const failed = (kind: "update" | "files" | "launch"): LauncherEvent => ({ type: "failed", kind, reason: "boom" });

function at(phase: Phase): LauncherState {
  return { ...initialLauncherState, phase };
}

// Every row of the launcher's transition table, as [from phases, event, expected phase].
type Row = [string, Phase[], LauncherEvent, Phase];
const others = (...but: Phase[]) => allPhases.filter((p) => !but.includes(p));

const rows: Row[] = [
  ["start-up check: up to date", ["init"], { type: "checkDone", result: upToDate }, "ready"],
  ["start-up check: files missing", ["init"], { type: "checkDone", result: needsFiles }, "outdated"],
  ["start-up check: nothing installed", ["init"], { type: "checkDone", result: nothingThere }, "notInstalled"],
  ["start-up check fails", ["init"], failed("update"), "error"],
  ["start-up finds a newer launcher", ["init"], { type: "selfUpdateStarted", version: "2" }, "selfUpdating"],
  ["a check starts", others("init"), { type: "checkStarted" }, "checking"],
  ["a check during start-up keeps init", ["init"], { type: "checkStarted" }, "init"],
  ["check: up to date", ["checking"], { type: "checkDone", result: upToDate }, "ready"],
  ["check: outdated", ["checking"], { type: "checkDone", result: needsFiles }, "outdated"],
  ["check: empty manifest is outdated, not missing", ["checking"], { type: "checkDone", result: emptyManifest }, "outdated"],
  ["check: every file missing", ["checking"], { type: "checkDone", result: nothingThere }, "notInstalled"],
  ["check fails", ["checking"], failed("update"), "error"],
  ["install or update starts", allPhases, { type: "updateStarted" }, "updating"],
  ["download answered", ["updating"], { type: "updateDownloaded" }, "installing"],
  ["follow-up check still needs files", ["installing"], { type: "updateChecked", result: needsFiles }, "outdated"],
  ["follow-up check up to date", ["installing"], { type: "updateChecked", result: upToDate }, "ready"],
  ["download or follow-up check fails", ["updating", "installing"], failed("update"), "error"],
  ["verify starts", allPhases, { type: "verifyStarted" }, "verifying"],
  ["verify's check", ["verifying"], { type: "checkStarted" }, "checking"],
  ["bad files without an update", ["checking", "ready", "outdated"], { type: "filesBad", bad: ["a", "b"] }, "error"],
  ["repair starts", allPhases, { type: "repairStarted" }, "repairing"],
  ["repair's check", ["repairing"], { type: "checkStarted" }, "checking"],
  ["play starts", others("launching"), { type: "launchStarted" }, "launching"],
  ["game started", ["launching"], { type: "launched" }, "playing"],
  ["pre-launch check cancelled", ["launching"], { type: "launchSettled" }, "ready"],
  ["launch fails", ["launching"], failed("launch"), "error"],
  ["launch found an update: check", ["launching"], { type: "checkStarted" }, "checking"],
  ["game ended", ["playing"], { type: "gameEnded" }, "ready"],
  ["no game window left", ["playing"], { type: "windowsAnswered", windows: { running: 0, max: 1 } }, "ready"],
  ["a game window still runs", ["playing"], { type: "windowsAnswered", windows: { running: 1, max: 1 } }, "playing"],
  ["watcher finds files to download", ["ready", "error"], { type: "watcherChecked", result: needsFiles }, "outdated"],
  ["watcher finds no client", ["ready", "error"], { type: "watcherChecked", result: nothingThere }, "notInstalled"],
  ["watcher finds nothing to download", ["outdated"], { type: "watcherChecked", result: upToDate }, "ready"],
  ["launcher update", allPhases, { type: "selfUpdateStarted" }, "selfUpdating"],
  ["launcher update fails", ["selfUpdating"], failed("update"), "error"],
  ["any failure", allPhases, failed("files"), "error"],
];

describe("launcher transitions", () => {
  it("starts in init", () => {
    expect(initialLauncherState.phase).toBe("init");
    expect(snapshotOf(initialLauncherState).phase).toBe("init");
  });

  for (const [name, from, event, to] of rows) {
    it(`${name}: ${from.length === allPhases.length ? "any" : from.join("/")} -> ${to}`, () => {
      for (const phase of from) expect(reduce(at(phase), event).phase, `from ${phase}`).toBe(to);
    });
  }

  // Events that only belong to one phase must not move any other: a late answer cannot jump the machine.
  it.each<[string, LauncherEvent, Phase[]]>([
    ["game ended", { type: "gameEnded" }, others("playing")],
    ["no game window", { type: "windowsAnswered", windows: { running: 0, max: 1 } }, others("playing")],
    ["watcher finds files", { type: "watcherChecked", result: needsFiles }, others("ready", "error")],
    ["watcher finds no client", { type: "watcherChecked", result: nothingThere }, others("ready", "error")],
    ["watcher finds none", { type: "watcherChecked", result: upToDate }, others("outdated")],
  ])("%s leaves other phases alone", (_name, event, from) => {
    for (const phase of from) expect(reduce(at(phase), event).phase, `from ${phase}`).toBe(phase);
  });
});

describe("what the events keep and clear", () => {
  it("a failure keeps size, config and toasts but drops progress and records the kind", () => {
    const before: LauncherState = {
      ...at("updating"),
      bytesNeeded: 77,
      progress: { phase: "download", processed: 1, total: 2, files_done: 0, files_total: 1, speed_bps: 0, eta_secs: 0, current: "", paused: false, done: false },
      toasts: [{ id: "1", text: words("x"), type: "info" }],
    };
    const after = reduce(before, { type: "failed", kind: "update", reason: "Error:   read timed out" });
    expect(after).toMatchObject({ phase: "error", progress: null, bytesNeeded: 77, toasts: before.toasts });
    expect(snapshotOf(after)).toMatchObject({ errorKind: "network", errorText: words("read timed out") });
  });

  it("a full check records size and verdict; starting an action clears error, flash and bad files", () => {
    let s = reduce(at("checking"), { type: "checkDone", result: needsFiles });
    expect(s).toMatchObject({ bytesNeeded: 500, lastDownloadSize: 500, lastVerdict: true });
    s = reduce({ ...s, flash: { title: words("t"), detail: saidNothing, tone: "ok" }, paused: true }, { type: "filesBad", bad: ["a", "b"] });
    expect(snapshotOf(s)).toMatchObject({ phase: "error", badCount: 2 });
    s = reduce(s, { type: "updateStarted" });
    expect(s).toMatchObject({ bad: [], flash: null, error: null, paused: false });
  });

  it("the game windows record is kept while running and max are unchanged", () => {
    const s = reduce(initialLauncherState, { type: "windowsAnswered", windows: { running: 1, max: 3 } });
    expect(reduce(s, { type: "windowsAnswered", windows: { running: 1, max: 3 } })).toBe(s);
    expect(reduce(s, { type: "windowsAnswered", windows: { running: 2, max: 3 } }).windows).toEqual({ running: 2, max: 3 });
  });

  // The footer reads "running" and the count from the same state: each reading of the running clients moves
  // both, so the one never says a game runs while the other says none does.
  it.each<[string, LauncherEvent]>([
    ["the windows poll", { type: "windowsAnswered", windows: { running: 0, max: 1 } }],
    ["the playing check", { type: "gameEnded" }],
  ])("%s that finds no game leaves no window counted and the game ended", (_name, event) => {
    const s = reduce({ ...at("playing"), windows: { running: 1, max: 1 } }, event);
    expect(snapshotOf(s)).toMatchObject({ phase: "ready", windows: { running: 0, max: 1 } });
  });

  it("a launch drops the count read before it, until the next reading", () => {
    const s = reduce({ ...at("launching"), windows: { running: 0, max: 1 } }, { type: "launched" });
    expect(snapshotOf(s)).toMatchObject({ phase: "playing", windows: null });
    expect(snapshotOf(reduce(s, { type: "windowsAnswered", windows: { running: 1, max: 1 } }))).toMatchObject({
      phase: "playing",
      windows: { running: 1, max: 1 },
    });
  });

  it("the launcher update's version is hidden from the footer while it is being applied", () => {
    let s: LauncherState = { ...at("ready"), info: { channel: "", local_client: false, version: "1.0", client: "110", clients: [] } };
    s = reduce(s, { type: "selfUpdateStarted", version: "2.0" });
    expect(s.selfUpd).toEqual({ version: "2.0", current: "1.0" });
    expect(snapshotOf(s)).toMatchObject({ selfUpdVersion: "2.0", launcherUpdate: null });
    s = reduce(s, { type: "selfUpdateFailed" });
    expect(snapshotOf(s)).toMatchObject({ launcherUpdate: "2.0" });
    expect(s.selfUpdateFailed).toBe(true);
  });
});
