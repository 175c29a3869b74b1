// A first install that did not finish must read as such in the footer, across a cancel, a restart of the
// launcher and a change of folder, while a real update of an installed game still reads as an update.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CheckUpdateResult, LauncherConfig } from "../../../../src/bridge/records";
import { buildStatusView } from "../../../../src/footer/statusView";
import { setFormatLanguage } from "../../../../src/i18n/format";
import { sayIn } from "../../../../src/i18n/said";
import { en, ru, uk } from "../../../../src/i18n/texts";
import { makeDefaultRemoteConfig } from "../../../../src/remote/remoteConfig";
import { createLauncherStore, type LauncherStore } from "../../../../src/state/launcher/launcherStore";
import { installFakeShell, type FakeShell } from "../../fakeShell";

// What the back end's check finds in one folder.
type Folder = "empty" | "partial" | "complete" | "old";
const left = { empty: 8_000_000, partial: 5_000_000, complete: 0, old: 3_000_000 };

function verdict(f: Folder): CheckUpdateResult {
  const missing = { empty: 10, partial: 6, complete: 0, old: 1 }[f];
  return { version: "v2", needs_update: f !== "complete", missing, mismatched: 0, bytes_to_download: left[f], files_total: 10 };
}

// The folders on disk and the configuration the back end holds; an install either stops part-way (a cancel),
// completes, or never answers (the launcher is closed while it runs).
interface Disk {
  folders: Record<string, Folder>;
  config: LauncherConfig;
  install: "stops" | "completes" | "hangs";
}

let shell: FakeShell;
let store: LauncherStore;
let disk: Disk;

function answer(d: Disk): FakeShell {
  return installFakeShell({
    app_info: { channel: "zbt", local_client: false, version: "1.0.0", client: "110", clients: ["110"] },
    get_config: () => ({ ...d.config }),
    save_config: (args: Record<string, unknown>) => {
      d.config = args.config as LauncherConfig;
      return null;
    },
    check_update: () => verdict(d.folders[d.config.install_dir]),
    verify_files: () => {
      const v = verdict(d.folders[d.config.install_dir]);
      const counts = { ok: 10 - v.missing, missing: v.missing, mismatched: 0, checked: 10 };
      return { ...counts, bytes_to_download: v.bytes_to_download, cancelled: false, update_available: v.needs_update };
    },
    start_update: () => {
      const dir = d.config.install_dir;
      if (d.install === "hangs") return new Promise(() => {});
      if (d.install === "completes") d.folders[dir] = "complete";
      else if (d.folders[dir] === "empty") d.folders[dir] = "partial";
      return null;
    },
    sac_status: "off",
    auth_me: null,
    game_running: false,
    game_windows: { running: 0, max: 3 },
    server_status: [],
  });
}

// Starts a launcher over the disk; a second call is a restart: a new page state over the same storage.
async function launch(): Promise<void> {
  store?.detach();
  shell = answer(disk);
  store = createLauncherStore();
  store.setEnv({ lang: "en", t: en, remote: makeDefaultRemoteConfig() });
  store.attach();
  await vi.advanceTimersByTimeAsync(0);
}

async function chooseFolder(dir: string): Promise<void> {
  vi.spyOn(shell.dialog, "open").mockResolvedValueOnce(dir);
  await store.actions.pickInstallDir();
}

beforeEach(() => {
  vi.useFakeTimers();
  disk = {
    folders: { "/games": "empty", "/other": "old" },
    config: { install_dir: "/games", manifest_url: "", api_base: "", server_host: "", server_port: 0, concurrency: 4 },
    install: "stops",
  };
});
afterEach(() => {
  store?.detach();
  vi.useRealTimers();
  setFormatLanguage("ru");
});

// The footer's title, detail and main button in each language. The ready footer's detail also carries the
// server and windows lines: only its title and action are compared.
type Shown = Record<"ru" | "en" | "uk", [string, string | null, string]>;
// What is left of the partial folder.
const unfinished: Shown = {
  ru: ["Установка не завершена", "Осталось загрузить: 4,8 МБ. Нажмите «Установить», чтобы продолжить.", "Установить"],
  en: ["The installation is not finished", "Left to download: 4.8 MB. Press Install to continue.", "Install"],
  uk: ["Встановлення не завершено", "Залишилося завантажити: 4,8 МБ. Натисніть «Встановити», щоб продовжити.", "Встановити"],
};
// The update of the old folder.
const update: Shown = {
  ru: ["Доступно обновление", "Вышло обновление игры: 2,9 МБ. Нажмите «Обновить».", "Обновить"],
  en: ["Update available", "A game update is out: 2.9 MB. Press Update.", "Update"],
  uk: ["Доступне оновлення", "Вийшло оновлення гри: 2,9 МБ. Натисніть «Оновити».", "Оновити"],
};
const ready: Shown = { ru: ["Готово к игре", null, "Играть"], en: ["Ready to play", null, "Play"], uk: ["Готово до гри", null, "Грати"] };

describe("an unfinished first install", () => {
  it.each<[string, () => Promise<void>, Shown]>([
    ["is told after a cancelled install", async () => {
      await launch();
      await store.actions.runUpdate();
    }, unfinished],
    ["is told after the launcher was closed during the install and started again", async () => {
      disk.install = "hangs";
      await launch();
      void store.actions.runUpdate();
      await vi.advanceTimersByTimeAsync(0);
      disk.folders["/games"] = "partial";
      disk.install = "stops";
      await launch();
      await vi.advanceTimersByTimeAsync(60_000);
    }, unfinished],
    ["is told after a verify of its files", async () => {
      await launch();
      await store.actions.runUpdate();
      await store.actions.runVerify();
    }, unfinished],
    ["is told again after a second cancel and a restart", async () => {
      await launch();
      await store.actions.runUpdate();
      await store.actions.runUpdate();
      await launch();
    }, unfinished],
    ["ends with the install: ready, and a later update of the game is an update, also after a restart", async () => {
      disk.install = "completes";
      await launch();
      await store.actions.runUpdate();
      expect(store.getState().phase).toBe("ready");
      disk.folders["/games"] = "old";
      disk.install = "stops";
      await launch();
    }, update],
    ["ends when a check finds the game complete", async () => {
      await launch();
      await store.actions.runUpdate();
      disk.folders["/games"] = "complete";
      await store.actions.runCheck();
      disk.folders["/games"] = "old";
      await vi.advanceTimersByTimeAsync(60_000);
    }, update],
    ["is not told for an installed game with an update", async () => {
      disk.folders["/games"] = "old";
      await launch();
      await store.actions.runUpdate();
    }, update],
    ["is not carried to another folder that holds an installed game", async () => {
      await launch();
      await store.actions.runUpdate();
      await chooseFolder("/other");
    }, update],
    ["comes back with its folder", async () => {
      await launch();
      await store.actions.runUpdate();
      await chooseFolder("/other");
      await chooseFolder("/games");
    }, unfinished],
    ["is the ready game once its folder was completed", async () => {
      disk.install = "completes";
      await launch();
      await store.actions.runUpdate();
      await launch();
    }, ready],
  ])("%s", async (_road, road, shown) => {
    await road();
    for (const [lang, t] of [["ru", ru], ["en", en], ["uk", uk]] as const) {
      // The page writes sizes in the language it shows.
      setFormatLanguage(lang);
      const view = buildStatusView(store.getSnapshot(), t);
      const [title, detail, action] = shown[lang];
      expect([view.title, detail && view.detail, view.action.label], lang).toEqual([title, detail, action]);
    }
    // No toast calls the unfinished install an update either.
    if (shown === unfinished) {
      const announces = (x: string) => x.startsWith("Update available") || x.startsWith("A game update is out (") || x === "Game update found — installing";
      expect(store.getState().toasts.map((x) => sayIn(en, x.text)).filter(announces)).toEqual([]);
    }
  });

  it("survives in the page's storage under its folder and leaves it when complete", async () => {
    await launch();
    await store.actions.runUpdate();
    expect(window.localStorage.getItem("vy.game.unfinished.v1:/games")).toBe("true");
    disk.install = "completes";
    await store.actions.runUpdate();
    expect(window.localStorage.getItem("vy.game.unfinished.v1:/games")).toBeNull();
  });
});
