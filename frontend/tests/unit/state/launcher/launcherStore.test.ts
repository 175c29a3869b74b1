import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CheckUpdateResult, DownloadProgress, VerifyResult } from "../../../../src/bridge/records";
import { sayIn } from "../../../../src/i18n/said";
import { en, ru, uk, type Texts } from "../../../../src/i18n/texts";
import { makeDefaultRemoteConfig } from "../../../../src/remote/remoteConfig";
import { createLauncherStore, type LauncherStore } from "../../../../src/state/launcher/launcherStore";
import { installFakeShell, marked, type Answer, type FakeShell } from "../../fakeShell";

function check(over: Partial<CheckUpdateResult> = {}): CheckUpdateResult {
  return { version: "v1", needs_update: false, missing: 0, mismatched: 0, bytes_to_download: 0, files_total: 10, ...over };
}
const upToDate = check();
const outdated = check({ needs_update: true, missing: 1, bytes_to_download: 3_000_000 });

function verify(over: Partial<VerifyResult> = {}): VerifyResult {
  return { ok: 10, missing: 0, mismatched: 0, bytes_to_download: 0, checked: 10, cancelled: false, ...over };
}

interface Deferred<T> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

// Answers in order, the last one repeating.
function sequence(...answers: unknown[]): Answer {
  let i = 0;
  return () => {
    const a = answers[Math.min(i++, answers.length - 1)];
    return typeof a === "function" ? (a as () => unknown)() : a instanceof Error ? Promise.reject(a.message) : a;
  };
}

const startupCommands = ["app_info", "get_config", "check_self_update", "sac_status", "auth_me", "check_update", "start_update", "apply_self_update"];

let shell: FakeShell;
let notes: ReturnType<typeof vi.fn>;
let store: LauncherStore;
let shownIn: Texts = en;

async function start(answers: Record<string, Answer>, env: Partial<{ remote: ReturnType<typeof makeDefaultRemoteConfig>; lang: string; t: Texts }> = {}) {
  shell = installFakeShell({
    app_info: { channel: "zbt", local_client: false, version: "1.0.0", client: "110", clients: ["110"] },
    get_config: { install_dir: "/games", manifest_url: "", api_base: "", server_host: "", server_port: 0, concurrency: 4 },
    check_update: upToDate,
    sac_status: "off",
    auth_me: null,
    game_running: false,
    game_windows: { running: 0, max: 3 },
    server_status: [],
    ...answers,
  });
  store = createLauncherStore();
  shownIn = env.t ?? en;
  store.setEnv({ lang: env.lang ?? "en", t: shownIn, remote: env.remote ?? makeDefaultRemoteConfig() });
  store.attach();
  await vi.advanceTimersByTimeAsync(0);
}

const phase = () => store.getState().phase;
// The toasts as the player reads them in `t`, by default the language the store was started in.
const toastTexts = (t: Texts = shownIn) => store.getState().toasts.map((toast) => sayIn(t, toast.text));
const count = (cmd: string) => shell.callsOf(cmd).length;
// What the player reads of the flash card and the sign-in error, in `t`.
const flashRead = (t: Texts = en, lang?: string) => {
  const f = store.getSnapshot().flash;
  return f && { title: sayIn(t, f.title, lang), detail: sayIn(t, f.detail, lang), tone: f.tone };
};
const authErrorRead = (t: Texts = en) => {
  const e = store.getState().authError;
  return e === null ? null : sayIn(t, e);
};

beforeEach(() => {
  vi.useFakeTimers();
  notes = vi.fn();
  Object.defineProperty(window, "Notification", { value: notes, configurable: true, writable: true });
});
afterEach(() => {
  store?.detach();
  vi.useRealTimers();
});

describe("start-up", () => {
  it("reads info, configuration, launcher release, Smart App Control and profile, then checks", async () => {
    await start({ sac_status: "on", auth_me: { id: "u1", name: "Ann" } });
    const order = shell.calls.map((c) => c.cmd).filter((c) => startupCommands.includes(c));
    expect(order).toEqual(["app_info", "get_config", "check_self_update", "sac_status", "auth_me", "check_update"]);
    expect(store.getSnapshot()).toMatchObject({ phase: "ready", sac: "on" });
    expect(store.getState().me).toMatchObject({ id: "u1" });
    expect(toastTexts()).toEqual([]);
  });

  it("an outdated client is announced and updated at once", async () => {
    await start({ check_update: sequence(outdated, upToDate) });
    expect(shell.calls.map((c) => c.cmd).filter((c) => startupCommands.includes(c)).slice(-3)).toEqual([
      "check_update",
      "start_update",
      "check_update",
    ]);
    expect(toastTexts()).toEqual(["Game update found — installing", "Download complete"]);
    expect(phase()).toBe("ready");
    expect(flashRead()).toMatchObject({ title: "Update installed", tone: "ok" });
    await vi.advanceTimersByTimeAsync(4_500);
    expect(store.getSnapshot().flash).toBeNull();
  });

  it("a launcher update that fails at start gives way to the check's verdict and is not applied again by the poll", async () => {
    await start({ check_self_update: { version: "2.0.0", current: "1.0.0" }, apply_self_update: new Error("no disk space") });
    expect(count("apply_self_update")).toBe(1);
    expect(toastTexts()).toEqual(["Could not update the launcher: no disk space"]);
    expect(phase()).toBe("ready");
    expect(store.getSnapshot().launcherUpdate).toBe("2.0.0");
    await vi.advanceTimersByTimeAsync(300_000);
    expect(count("apply_self_update")).toBe(1);
    expect(toastTexts()).toHaveLength(1);
  });

  it("a launcher update the back end took ends the start-up: no game update races the restart", async () => {
    await start({ check_self_update: { version: "2.0.0", current: "1.0.0" }, check_update: outdated });
    expect(phase()).toBe("selfUpdating");
    expect(count("check_update")).toBe(0);
    expect(count("start_update")).toBe(0);
  });

  it("retries a failed profile read 30 times 20 s apart, then stays signed out", async () => {
    await start({ auth_me: marked("no_reply") });
    await vi.advanceTimersByTimeAsync(20_000 * 40);
    expect(count("auth_me")).toBe(31);
    expect(store.getState().me).toBeNull();
  });

  it("each api-base change reads the configuration again", async () => {
    await start({});
    shell.emit("api-base-changed", "https://b.example");
    await vi.advanceTimersByTimeAsync(0);
    expect(count("get_config")).toBe(2);
  });
});

describe("actions", () => {
  it("a cancelled download ends outdated with the size toast", async () => {
    await start({ check_update: sequence(upToDate, outdated) });
    await store.actions.runUpdate();
    expect(phase()).toBe("outdated");
    expect(toastTexts()).toEqual(["Update available: 2.9 MB"]);
  });

  it("progress shows throttled during the update and is cleared after it", async () => {
    const download = deferred<null>();
    await start({ start_update: () => download.promise });
    const run = store.actions.runUpdate();
    const p: DownloadProgress = { phase: "download", processed: 5, total: 10, files_done: 0, files_total: 2, speed_bps: 1, eta_secs: 1, current: "", paused: true, done: false };
    shell.emit("update:progress", p);
    expect(store.getSnapshot()).toMatchObject({ phase: "updating", progress: { processed: 5 }, paused: true });
    download.resolve(null);
    await run;
    expect(store.getSnapshot().progress).toBeNull();
  });

  it("a verify with two bad files and no update ends in error with the count", async () => {
    await start({ verify_files: verify({ missing: 1, mismatched: 1, ok: 8 }) });
    await store.actions.runVerify();
    expect(store.getSnapshot()).toMatchObject({ phase: "error", badCount: 2 });
    expect(toastTexts()).toEqual(["File integrity violated: 2"]);
  });

  // A folder the game was never installed in: every file is missing, and that is no damage.
  it.each([
    ["missing files only", verify({ ok: 0, missing: 18, checked: 18 })],
    ["missing and mismatched files", verify({ ok: 0, missing: 17, mismatched: 1, checked: 18 })],
  ])("a verify over a client not installed (%s) leaves it not installed, without a damage toast", async (_name, found) => {
    const absent = check({ needs_update: true, missing: 18, files_total: 18, bytes_to_download: 5_000_000 });
    await start({ check_update: absent, verify_files: found });
    expect(phase()).toBe("notInstalled");
    await store.actions.runVerify();
    expect(store.getSnapshot()).toMatchObject({ phase: "notInstalled", badCount: 0 });
    expect(toastTexts().filter((text) => text.startsWith("File integrity violated"))).toEqual([]);
  });

  // Each way a launcher update fails reaches the page as a mark, and the page tells it in the language it shows;
  // a text of the back end's own travels as it came.
  const selfUpdateFailures = [
    [
      "a refused status",
      marked("update_refused", { status: 404 }),
      {
        ru: "Не удалось обновить лаунчер: сервер обновлений ответил HTTP 404",
        en: "Could not update the launcher: the update server answered HTTP 404",
        uk: "Не вдалося оновити лаунчер: сервер оновлень відповів HTTP 404",
      },
    ],
    [
      "no reply from the update server",
      marked("update_unreachable"),
      {
        ru: "Не удалось обновить лаунчер: сервер обновлений недоступен",
        en: "Could not update the launcher: the update server could not be reached",
        uk: "Не вдалося оновити лаунчер: сервер оновлень недоступний",
      },
    ],
    [
      "a signature that does not hold",
      marked("update_unsigned"),
      {
        ru: "Не удалось обновить лаунчер: подпись обновления неверна — файл повреждён или подменён",
        en: "Could not update the launcher: the update's signature does not hold: the file is damaged or replaced",
        uk: "Не вдалося оновити лаунчер: підпис оновлення невірний — файл пошкоджено або підмінено",
      },
    ],
    [
      "a description that cannot be used",
      marked("update_invalid"),
      {
        ru: "Не удалось обновить лаунчер: описание обновления неверно",
        en: "Could not update the launcher: the update's description is invalid",
        uk: "Не вдалося оновити лаунчер: опис оновлення невірний",
      },
    ],
    [
      "a download of another digest or size",
      marked("update_mismatch"),
      {
        ru: "Не удалось обновить лаунчер: контрольная сумма обновления не совпала — обновление отменено, текущая версия не тронута",
        en: "Could not update the launcher: the downloaded file is not the published one: the update was cancelled, the current version is untouched",
        uk: "Не вдалося оновити лаунчер: завантажений файл не збігся з опублікованим — оновлення скасовано, поточну версію не змінено",
      },
    ],
    [
      "a download that broke off",
      marked("update_broke_off"),
      {
        ru: "Не удалось обновить лаунчер: обрыв загрузки обновления",
        en: "Could not update the launcher: the update's download broke off",
        uk: "Не вдалося оновити лаунчер: завантаження оновлення обірвалося",
      },
    ],
    [
      "a folder that cannot be written, in the launcher's words",
      marked("update_folder_unwritable", {
        text: "нет прав на запись в папку лаунчера (/opt/vy). Переместите лаунчер в обычную папку (Загрузки, Рабочий стол, папка игры) и обновите снова. Причина: нет прав доступа / no permission",
      }),
      {
        ru: "Не удалось обновить лаунчер: нет прав на запись в папку лаунчера (/opt/vy). Переместите лаунчер в обычную папку (Загрузки, Рабочий стол, папка игры) и обновите снова. Причина: нет прав доступа / no permission",
        en: "Could not update the launcher: no permission to write to the launcher's folder. Move the launcher to an ordinary folder (Downloads, Desktop, the game folder) and update again.",
        uk: "Не вдалося оновити лаунчер: немає прав на запис у теку лаунчера. Перемістіть лаунчер у звичайну теку (Завантаження, Робочий стіл, тека гри) і оновіть знову.",
      },
    ],
    [
      "a program that cannot be written",
      marked("update_unwritable"),
      {
        ru: "Не удалось обновить лаунчер: не удалось записать в папку лаунчера: проверьте свободное место или переместите лаунчер в обычную папку (Загрузки, Рабочий стол, папка игры) и обновите снова",
        en: "Could not update the launcher: the launcher's folder could not be written: check the free space, or move the launcher to an ordinary folder (Downloads, Desktop, the game folder) and update again",
        uk: "Не вдалося оновити лаунчер: не вдалося записати в теку лаунчера: перевірте вільне місце або перемістіть лаунчер у звичайну теку (Завантаження, Робочий стіл, тека гри) і оновіть знову",
      },
    ],
    [
      "no newer release",
      marked("update_unavailable"),
      {
        ru: "Не удалось обновить лаунчер: обновление недоступно",
        en: "Could not update the launcher: no newer version is published",
        uk: "Не вдалося оновити лаунчер: оновлення недоступне",
      },
    ],
    [
      "a text of the back end's own",
      new Error("Обновление лаунчера уже выполняется / Launcher update already in progress"),
      {
        ru: "Не удалось обновить лаунчер: Обновление лаунчера уже выполняется / Launcher update already in progress",
        en: "Could not update the launcher: Обновление лаунчера уже выполняется / Launcher update already in progress",
        uk: "Не вдалося оновити лаунчер: Обновление лаунчера уже выполняется / Launcher update already in progress",
      },
    ],
  ] as const;
  // The press's toast and the footer keep the failure, not its text: each reads in whichever language it is
  // drawn in.
  it.each(selfUpdateFailures.flatMap(([name, failure, told]) =>
    ([["ru", ru], ["en", en], ["uk", uk]] as const).map(([lang, texts]) => [name, lang, texts, failure, told] as const),
  ))("a launcher update that fails for %s under %s is told in each language", async (_name, lang, texts, failure, told) => {
    await start({ apply_self_update: failure }, { lang, t: texts });
    await store.actions.runSelfUpdate("2.0.0");
    expect(toastTexts()).toEqual([told[lang]]);
    expect(phase()).toBe("error");
    const footer = store.getSnapshot().errorText;
    expect(footer).not.toBeNull();
    const inEach = (read: (t: Texts) => string) => ({ ru: read(ru), en: read(en), uk: read(uk) });
    expect(inEach((t) => sayIn(t, footer!))).toEqual(told);
    expect(inEach((t) => toastTexts(t).join())).toEqual(told);
  });

  it.each([
    ["en", en, "All files are intact", "Files checked: 3,212"],
    ["ru", ru, "Все файлы в порядке", "Проверено файлов: 3\u00a0212"],
    ["uk", uk, "Усі файли в порядку", "Перевірено файлів: 3\u00a0212"],
  ] as const)("a clean verify flashes the good count as a count of files for 4.5 s (%s)", async (lang, texts, title, detail) => {
    await start({ verify_files: verify({ ok: 3212 }) }, { lang, t: texts });
    await store.actions.runVerify();
    expect(phase()).toBe("ready");
    expect(flashRead(texts, lang)).toEqual({ title, detail, tone: "ok" });
    await vi.advanceTimersByTimeAsync(4_499);
    expect(store.getSnapshot().flash).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getSnapshot().flash).toBeNull();
  });

  it("a second play while launching does nothing", async () => {
    const launch = deferred<unknown>();
    await start({ play: () => launch.promise });
    const first = store.actions.runPlay("hero");
    await store.actions.runPlay("hero");
    expect(count("play")).toBe(1);
    expect(shell.callsOf("play")[0]).toEqual({ account: "hero" });
    launch.resolve({ launched: true, bad: [], unlinked_accounts: ["alt"], rejected_saved: [] });
    await first;
    expect(phase()).toBe("playing");
    expect(store.getState().linkOffer).toEqual(["alt"]);
    expect(toastTexts()).toEqual(["Entering the game as hero"]);
  });

  it("a refused play with a newer launcher goes back to ready without a toast", async () => {
    await start({ play: new Error("Доступна новая версия лаунчера"), check_self_update: sequence(null, { version: "2.0.0", current: "1.0.0" }) });
    await store.actions.runPlay();
    expect(phase()).toBe("ready");
    expect(toastTexts()).toEqual([]);
    expect(store.getSnapshot().launcherUpdate).toBe("2.0.0");
  });

  it("a refused play otherwise is a launch error with a toast of its text", async () => {
    await start({ play: new Error("Error: Запуск уже выполняется / Launch already in progress") });
    await store.actions.runPlay();
    expect(store.getSnapshot()).toMatchObject({ phase: "error", errorKind: "launch" });
    expect(sayIn(en, store.getSnapshot().errorText!)).toBe("Запуск уже выполняется / Launch already in progress");
    expect(toastTexts()).toEqual(["Запуск уже выполняется / Launch already in progress"]);
  });

  it("a play that signed the player out and found damaged files", async () => {
    await start({ auth_me: { id: "u1" }, play: { launched: false, bad: ["a.dat"], unlinked_accounts: [], rejected_saved: ["x", "y"], signed_out: true, pass_fallback: true } });
    await store.actions.runPlay();
    expect(store.getSnapshot()).toMatchObject({ phase: "error", badCount: 1 });
    expect(store.getState().me).toBeNull();
    expect(toastTexts()).toEqual([
      "A saved password was rejected: x, y. Update it in the Game accounts window.",
      "The site did not accept your launcher login: the game started without your profile and auto-login is off. Sign in to the launcher again.",
      'The site did not issue a PC pass with your profile: the game started without auto-login, accounts with "Only my PC" will not enter.',
    ]);
  });

  it("retry after a launch error only checks; otherwise it updates an outdated client", async () => {
    await start({ play: new Error("boom"), check_update: sequence(upToDate, outdated), check_self_update: null });
    await store.actions.runPlay();
    await store.actions.retry();
    expect(count("start_update")).toBe(0);
    await store.actions.retry();
    expect(count("start_update")).toBe(1);
  });

  it("pause and resume follow the back end's answer", async () => {
    await start({ pause_tasks: sequence(null, new Error("no task")) });
    await store.actions.togglePause();
    expect(store.getSnapshot().paused).toBe(true);
    await store.actions.togglePause();
    expect(store.getSnapshot().paused).toBe(false);
    await store.actions.togglePause();
    expect(store.getSnapshot().paused).toBe(false);
  });

  it("a chosen install folder is saved, checked and announced; a closed dialog does nothing", async () => {
    await start({});
    const open = vi.spyOn(shell.dialog, "open").mockResolvedValueOnce(null).mockResolvedValueOnce("/new");
    await store.actions.pickInstallDir();
    expect(count("save_config")).toBe(0);
    await store.actions.pickInstallDir();
    expect(open).toHaveBeenLastCalledWith({ directory: true, defaultPath: "/games" });
    expect(shell.callsOf("save_config")[0]).toMatchObject({ config: { install_dir: "/new" } });
    expect(toastTexts()).toEqual(["Game folder updated"]);
  });

  it("a folder the back end would not store is told and the page's copy goes back to the stored folder", async () => {
    await start({ save_config: new Error("install_dir должен быть абсолютным путём") });
    vi.spyOn(shell.dialog, "open").mockResolvedValueOnce("/");
    const checks = count("check_update");
    await store.actions.pickInstallDir();
    expect(toastTexts()).toEqual(["install_dir должен быть абсолютным путём"]);
    expect(store.getState().toasts[0].type).toBe("warn");
    expect(store.getState().config?.install_dir).toBe("/games");
    expect(count("check_update")).toBe(checks);
  });

  // What another command changed in the back end (performance mode, the game language) must survive the
  // page's own saves of the threads and the folder, even when it lands between the page's read and its write.
  it("a save names the fields it changed, so a change landing between its read and its write survives", async () => {
    let held: Record<string, unknown> = { install_dir: "/games", manifest_url: "", api_base: "", server_host: "", server_port: 0, concurrency: 4, performance: false, language: "en" };
    // Each read is followed, before the page's write arrives, by one change of another command.
    const landing = [{ performance: true }, { language: "ru" }, { api_base: "https://mirror.site.test" }];
    await start({
      get_config: () => {
        const read = { ...held };
        held = { ...held, ...(landing.shift() ?? {}) };
        return read;
      },
      // The back end stores only the named fields on top of what it holds at the write.
      save_config: (args: Record<string, unknown>) => {
        const config = args.config as Record<string, unknown>;
        const fields = (args.fields as string[] | null | undefined) ?? Object.keys(config);
        held = { ...held, ...Object.fromEntries(fields.map((f) => [f, config[f]])) };
        return null;
      },
    });
    await Promise.all([store.actions.saveConfig({ concurrency: 1 }), store.actions.saveConfig({ concurrency: 12 })]);
    vi.spyOn(shell.dialog, "open").mockResolvedValueOnce("/other");
    await store.actions.pickInstallDir();
    expect(shell.callsOf("save_config").map((c) => c.fields)).toEqual([["concurrency"], ["concurrency"], ["install_dir"]]);
    expect(held).toMatchObject({ performance: true, language: "ru", api_base: "https://mirror.site.test", concurrency: 12, install_dir: "/other" });
  });

  it("while a file task or the launcher update runs, the actions that would start another one refuse", async () => {
    const download = deferred<null>();
    await start({ check_update: sequence(outdated, upToDate), start_update: () => download.promise });
    // The start-up found the client outdated and is installing now.
    expect(phase()).toBe("updating");
    vi.spyOn(shell.dialog, "open").mockResolvedValue("/elsewhere");
    await store.actions.runVerify();
    await store.actions.runRepair();
    await store.actions.runUpdate();
    await store.actions.runCheck();
    await store.actions.retry();
    await store.actions.runSelfUpdate("0.16.0");
    await store.actions.pickInstallDir();
    await store.actions.runPlay();
    for (const cmd of ["verify_files", "repair", "apply_self_update", "save_config", "play"]) expect(count(cmd), cmd).toBe(0);
    expect(count("start_update")).toBe(1);
    expect(phase()).toBe("updating");
    // Pause and cancel stay the running task's.
    await store.actions.togglePause();
    expect(count("pause_tasks")).toBe(1);

    download.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(phase()).toBe("ready");
    await store.actions.pickInstallDir();
    expect(count("save_config")).toBe(1);
  });

  it("a folder chosen while a task started meanwhile is not stored, and the player is told why", async () => {
    const download = deferred<null>();
    await start({ check_update: sequence(upToDate, outdated, upToDate), start_update: () => download.promise });
    const chosen = deferred<string>();
    vi.spyOn(shell.dialog, "open").mockReturnValueOnce(chosen.promise);
    const picking = store.actions.pickInstallDir();
    void store.actions.runUpdate();
    await vi.advanceTimersByTimeAsync(0);
    chosen.resolve("/elsewhere");
    await picking;
    expect(count("save_config")).toBe(0);
    expect(toastTexts()).toContain("Unavailable while the game files are being downloaded or checked");
    download.resolve(null);
  });
});

describe("sign-in", () => {
  it("shows the code, opens the sign-in page, and keeps polling through a failed poll", async () => {
    await start({
      auth_begin: { code: "ABCD-1234", secret: "s3", verify_url: "https://site/verify", expires_in: 300 },
      auth_poll: sequence({ status: "pending" }, new Error("network")),
    });
    const opened = vi.spyOn(shell.opener, "openUrl");
    void store.actions.startLogin();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState()).toMatchObject({ authState: "waiting", authCode: "ABCD-1234" });
    expect(opened).toHaveBeenCalledWith("https://site/verify");
    await vi.advanceTimersByTimeAsync(2_500 * 3);
    expect(shell.callsOf("auth_poll")).toEqual([{ secret: "s3" }, { secret: "s3" }, { secret: "s3" }]);
    expect(store.getState().authState).toBe("waiting");
  });

  it.each([
    ["the time runs out after min(expires_in, 600) s", { expires_in: 10_000 }, { status: "pending" }, 600_000],
    ["an expired code ends at once", { expires_in: 300 }, { status: "expired" }, 2_500],
  ])("%s", async (_name, begin, poll, after) => {
    await start({
      auth_begin: { code: "C", secret: "s", verify_url: "https://site/v", ...begin },
      auth_poll: poll,
    });
    void store.actions.startLogin();
    await vi.advanceTimersByTimeAsync(after - 1);
    if (after > 2_500) expect(store.getState().authState).toBe("waiting");
    await vi.advanceTimersByTimeAsync(2_500);
    expect(store.getState()).toMatchObject({ authState: "idle", authCode: null });
    expect(authErrorRead()).toBe("Time is up. Sign in again.");
    const polls = count("auth_poll");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(count("auth_poll")).toBe(polls);
  });

  it("approval fetches the profile and welcomes by name; cancel stops the polling without an error", async () => {
    await start({
      auth_begin: { code: "C", secret: "s", verify_url: "https://site/v", expires_in: 300 },
      auth_poll: sequence({ status: "pending" }, { status: "approved" }),
      auth_me: sequence(null, { id: "u7", name: "Ann" }),
    });
    void store.actions.startLogin();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(store.getState()).toMatchObject({ authState: "idle", authCode: null, authError: null, me: { id: "u7" } });
    expect(toastTexts()).toEqual(["Welcome, Ann!"]);

    void store.actions.startLogin();
    await vi.advanceTimersByTimeAsync(0);
    store.actions.cancelLogin();
    expect(store.getState()).toMatchObject({ authState: "idle", authCode: null });
    const polls = count("auth_poll");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(count("auth_poll")).toBe(polls);
    expect(store.getState().authError).toBeNull();
  });

  it.each([
    ["the approving poll is under way", "auth_poll"],
    ["the profile is being read after the approval", "auth_me"],
  ])("a cancel while %s still signs the page in, as the back end already is", async (_name, held) => {
    const gate = deferred<void>();
    const after = (answer: unknown) => () => gate.promise.then(() => answer);
    await start({
      auth_begin: { code: "C", secret: "s", verify_url: "https://site/v", expires_in: 300 },
      auth_poll: held === "auth_poll" ? after({ status: "approved" }) : { status: "approved" },
      auth_me: sequence(null, held === "auth_me" ? after({ id: "u7", name: "Ann" }) : { id: "u7", name: "Ann" }),
    });
    void store.actions.startLogin();
    await vi.advanceTimersByTimeAsync(2_500);
    expect(count(held)).toBe(held === "auth_me" ? 2 : 1);
    store.actions.cancelLogin();
    gate.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState()).toMatchObject({ me: { id: "u7" }, authState: "idle", authCode: null, authError: null });
    expect(toastTexts()).toEqual(["Welcome, Ann!"]);
  });

  it("a profile read that fails after the approval says so and signs the page in once a later read answers", async () => {
    await start({
      auth_begin: { code: "C", secret: "s", verify_url: "https://site/v", expires_in: 300 },
      auth_poll: { status: "approved" },
      auth_me: sequence(null, new Error("сайт недоступен: timeout"), new Error("сайт недоступен: timeout"), { id: "u7", name: "Ann" }),
    });
    void store.actions.startLogin();
    await vi.advanceTimersByTimeAsync(2_500);
    expect(store.getState()).toMatchObject({ me: null, authState: "idle", authCode: null });
    expect(authErrorRead()).toBe("Signed in, but the profile did not load: сайт недоступен: timeout. It is read again shortly.");
    expect(count("auth_poll")).toBe(1);

    await vi.advanceTimersByTimeAsync(20_000 * 2);
    expect(store.getState()).toMatchObject({ me: { id: "u7" }, authError: null });
    const reads = count("auth_me");
    await vi.advanceTimersByTimeAsync(20_000 * 5);
    expect(count("auth_me")).toBe(reads);
    expect(count("auth_poll")).toBe(1);
  });

  it("where no browser opens, the address stays shown beside the code and the approval still signs in", async () => {
    await start({
      auth_begin: { code: "C", secret: "s", verify_url: "https://site/v", expires_in: 300 },
      auth_poll: sequence({ status: "pending" }, { status: "approved" }),
      auth_me: sequence(null, { id: "u7", name: "Ann" }),
    });
    vi.spyOn(shell.opener, "openUrl").mockRejectedValue(new Error("Operation not supported"));
    void store.actions.startLogin();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState()).toMatchObject({ authState: "waiting", authCode: "C", authLink: "https://site/v", authError: null });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(store.getState()).toMatchObject({ authState: "idle", authCode: null, authLink: null, authError: null, me: { id: "u7" } });

    // Cancelling drops the address with the code.
    void store.actions.startLogin();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().authLink).toBe("https://site/v");
    store.actions.cancelLogin();
    expect(store.getState()).toMatchObject({ authState: "idle", authCode: null, authLink: null });
  });

  it("a failed begin shows its text", async () => {
    await start({ auth_begin: new Error("Сайт недоступен") });
    await store.actions.startLogin();
    expect(store.getState()).toMatchObject({ authState: "idle" });
    expect(authErrorRead()).toBe("Сайт недоступен");
  });

  // "No connection" is only true until the service answers again; any other text waits for the next press.
  it.each([
    ["no reply goes", marked("no_reply"), "No connection to the server. Check your internet and try again.", null],
    ["the site's own text stays", new Error("Сайт недоступен"), "Сайт недоступен", "Сайт недоступен"],
  ])("a failed begin's text once the service answers again: %s", async (_name, failure, told, after) => {
    await start({ auth_begin: failure, server_status: sequence(marked("no_reply"), []) });
    await store.actions.startLogin();
    expect(authErrorRead()).toBe(told);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(authErrorRead()).toBe(after);
  });
});

describe("polls", () => {
  it("server status: first answer is silent, a failure then online announces, going offline only toasts", async () => {
    const srv = (online: boolean) => [{ id: "a", name: "A", online, players: 42 }];
    await start({ server_status: sequence(srv(true), new Error("network"), srv(true), srv(false)) });
    expect(store.getSnapshot().serverOnline).toBe(true);
    notes.mockClear();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(store.getSnapshot().serverOnline).toBe(true);
    expect(toastTexts()).toEqual([]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(toastTexts()).toEqual(["Server is back online! Players: 42"]);
    expect(notes).toHaveBeenCalledTimes(1);
    expect(notes.mock.calls[0][0]).toBe("Vellmora Cindrel");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(toastTexts()).toEqual(["Server is back online! Players: 42", "Server is restarting / maintenance"]);
    expect(notes).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot().serverOnline).toBe(false);
  });

  it("server status restarts on a language change and drops the older answer", async () => {
    const slow = deferred<unknown>();
    await start({ server_status: sequence(() => slow.promise, [{ id: "a", online: false, players: 0 }]) });
    store.setEnv({ lang: "ru", t: en, remote: makeDefaultRemoteConfig() });
    await vi.advanceTimersByTimeAsync(0);
    expect(count("server_status")).toBe(2);
    slow.resolve([{ id: "a", online: true, players: 1 }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getSnapshot().serverOnline).toBe(false);
  });

  it("game windows restart at every phase change and drop the answer of the run before", async () => {
    const slow = deferred<unknown>();
    await start({ game_windows: sequence(() => slow.promise, { running: 1, max: 3 }) });
    const before = count("game_windows");
    void store.actions.runCheck();
    await vi.advanceTimersByTimeAsync(0);
    expect(count("game_windows")).toBeGreaterThan(before);
    slow.resolve({ running: 9, max: 9 });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getSnapshot().windows).toEqual({ running: 1, max: 3 });
  });

  it("ping and windows are not read while the page is hidden", async () => {
    await start({ ping_server: 12 });
    expect(store.getState().pingMs).toBe(12);
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    const pings = count("ping_server");
    const windows = count("game_windows");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(count("ping_server")).toBe(pings);
    expect(count("game_windows")).toBe(windows);
    visibility.mockRestore();
  });

  it("a detached store drops the ping that was in flight", async () => {
    const slow = deferred<number>();
    await start({ ping_server: () => slow.promise });
    store.detach();
    slow.resolve(99);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().pingMs).toBeNull();
  });

  it("while a game runs, an update of the same version and size is announced once and the phase stays", async () => {
    await start({
      play: { launched: true, bad: [], unlinked_accounts: [], rejected_saved: [] },
      game_running: true,
      game_windows: { running: 1, max: 3 },
      check_update: (args: Record<string, unknown>) => (args.readonly ? outdated : upToDate),
    });
    await store.actions.runPlay();
    store.actions.dismissToast(store.getState().toasts[0].id);
    await vi.advanceTimersByTimeAsync(180_000);
    const announced = "A game update is out (2.9 MB): install it after you exit the game";
    expect(toastTexts()).toEqual([announced]);
    expect(phase()).toBe("playing");
    expect(shell.callsOf("check_update").filter((a) => a.readonly).length).toBeGreaterThanOrEqual(3);
  });

  it("the watcher moves ready to outdated with a toast after an up-to-date verdict, and back with files-ok", async () => {
    await start({ check_update: sequence(upToDate, outdated, upToDate) });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(phase()).toBe("outdated");
    expect(toastTexts()).toEqual(["A game update is out (2.9 MB): press Update"]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(phase()).toBe("ready");
    expect(toastTexts().at(-1)).toBe("All files are intact");
  });

  it.each([
    ["the server status poll ends a network error", marked("no_reply"), { server_status: sequence(new Error("x"), []) }, 30_000, "ready"],
    ["the update watcher ends a network error", new Error("operation timed out"), { server_status: new Error("x") }, 60_000, "ready"],
    ["a failure of the files stays for the player", new Error("подпись манифеста неверна"), {}, 120_000, "error"],
  ])("%s by checking again", async (_name, failure, answers, after, ends) => {
    await start({ check_update: sequence(failure, upToDate), ...answers });
    expect(phase()).toBe("error");
    await vi.advanceTimersByTimeAsync(after - 1_000);
    expect(phase()).toBe("error");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(phase()).toBe(ends);
  });

  it("with the local client on the watcher does nothing", async () => {
    await start({ app_info: { channel: "zbt", local_client: true, version: "1", client: "110", clients: [] } });
    const checks = count("check_update");
    await vi.advanceTimersByTimeAsync(180_000);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(count("check_update")).toBe(checks);
  });

  it("a game that ended returns to ready and gets one update check", async () => {
    await start({ play: { launched: true, bad: [], unlinked_accounts: [], rejected_saved: [] }, game_running: false });
    await store.actions.runPlay();
    const checks = count("check_update");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(phase()).toBe("ready");
    await vi.advanceTimersByTimeAsync(0);
    expect(count("check_update")).toBe(checks + 1);
  });

  it("self-update poll: applies a newer launcher when idle, only announces while busy", async () => {
    await start({ check_self_update: sequence(null, { version: "2.0.0", current: "1" }) });
    await vi.advanceTimersByTimeAsync(300_000);
    expect(count("apply_self_update")).toBe(1);
    expect(phase()).toBe("selfUpdating");
  });

  // The poll applies a newer launcher, its download fails, and the release is then withdrawn or replaced: the
  // failure went with the offer, and the footer says what the files' check says, not "Update failed".
  it.each([
    ["withdrawn", null, null],
    ["replaced by a newer one", { version: "2.1.0", current: "1" }, "2.1.0"],
  ])("a launcher update's failure goes with its release when that is %s", async (_name, later, offered) => {
    await start({
      check_self_update: sequence(null, { version: "2.0.0", current: "1" }, later),
      apply_self_update: marked("update_unreachable"),
    });
    await vi.advanceTimersByTimeAsync(300_000);
    expect(count("apply_self_update")).toBe(1);
    expect(store.getSnapshot()).toMatchObject({ phase: "error", errorKind: "update", launcherUpdate: "2.0.0" });
    await vi.advanceTimersByTimeAsync(300_000);
    expect(store.getSnapshot()).toMatchObject({ phase: "ready", errorKind: null, errorText: null, launcherUpdate: offered });
    // The failed flag stays: a newer release is announced, never applied by the poll on its own.
    expect(count("apply_self_update")).toBe(1);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(store.getSnapshot()).toMatchObject({ phase: "ready", errorText: null });
  });

  it("a launcher update's failure stays while its release is still offered", async () => {
    await start({ check_self_update: sequence(null, { version: "2.0.0", current: "1" }), apply_self_update: marked("update_unreachable") });
    await vi.advanceTimersByTimeAsync(900_000);
    expect(store.getSnapshot()).toMatchObject({ phase: "error", errorKind: "update", launcherUpdate: "2.0.0" });
  });

  it("self-update poll while a game runs does not ask at all", async () => {
    await start({ game_running: true, check_self_update: null });
    const asks = count("check_self_update");
    await vi.advanceTimersByTimeAsync(600_000);
    expect(count("check_self_update")).toBe(asks);
  });

  it("overview every 2 min while signed in; signing out clears it", async () => {
    await start({ auth_me: { id: "u1" }, me_overview: { name: "A", email: null, accounts: [], open_tickets: 0 }, saved_accounts_list: [{ login: "a", kept: "file" }] });
    expect(store.getState().overview).toMatchObject({ name: "A" });
    expect(store.getState().savedLogins).toEqual(["a"]);
    const reads = count("me_overview");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(count("me_overview")).toBe(reads + 1);
    await store.actions.logout();
    expect(store.getState()).toMatchObject({ me: null, overview: null });
    await vi.advanceTimersByTimeAsync(240_000);
    expect(count("me_overview")).toBe(reads + 1);
    expect(toastTexts()).toEqual(["You signed out of the launcher"]);
  });
});
