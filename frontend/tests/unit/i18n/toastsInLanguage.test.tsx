// Every toast and result line is made under Ukrainian by its own road, then stays on show while the player
// switches to Russian and to English: each reads in the language of the moment, sizes and counts included.
import { act, configure, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CheckUpdateResult } from "../../../src/bridge/records";
import { I18nProvider, useI18n } from "../../../src/i18n/I18nProvider";
import type { Lang } from "../../../src/i18n/languages";
import type { Said } from "../../../src/i18n/said";
import { uk } from "../../../src/i18n/texts";
import { ToastItem } from "../../../src/overlays/ToastStack";
import { makeDefaultRemoteConfig } from "../../../src/remote/remoteConfig";
import { resetSiteCache } from "../../../src/site/siteCache";
import { createLauncherStore, type LauncherStore } from "../../../src/state/launcher/launcherStore";
import { makeToastId, type Toast, type ToastType } from "../../../src/state/launcher/toasts";
import { Cabinet } from "../../../src/views/cabinet/Cabinet";
import { SettingsTab, type SettingsTabProps } from "../../../src/views/settings/SettingsTab";
import { installFakeShell, marked, settle, type Answer, type FakeShell } from "../fakeShell";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

type Told = Record<"uk" | "ru" | "en", string[]>;

const check = (over: Partial<CheckUpdateResult> = {}): CheckUpdateResult => ({
  version: "v1",
  needs_update: false,
  missing: 0,
  mismatched: 0,
  bytes_to_download: 0,
  files_total: 10,
  ...over,
});
const upToDate = check();
// 3,000,000 bytes: 2.9 MB, written 2,9 МБ in Russian and Ukrainian.
const outdated = check({ needs_update: true, missing: 1, bytes_to_download: 3_000_000 });
const verified = { ok: 8, missing: 1, mismatched: 1, bytes_to_download: 0, checked: 10, cancelled: false };
const played = { launched: true, bad: [], update_available: false, unlinked_accounts: [], rejected_saved: [], signed_out: false, pass_fallback: false };

// Answers in order, the last one repeating.
function sequence(...answers: unknown[]): Answer {
  let i = 0;
  return () => {
    const a = answers[Math.min(i++, answers.length - 1)];
    return typeof a === "function" ? (a as () => unknown)() : a;
  };
}

function Flags() {
  const { setLang } = useI18n();
  return (
    <>
      {(["ru", "en", "uk"] as Lang[]).map((lang) => (
        <button key={lang} type="button" onClick={() => setLang(lang)}>
          {`to-${lang}`}
        </button>
      ))}
    </>
  );
}

const shownTexts = () => [...document.querySelectorAll(".toast-text")].map((e) => e.textContent);

// The lines read under Ukrainian, then after each switch.
async function readThroughSwitches(read: () => (string | null)[], told: Told) {
  expect(read()).toEqual(told.uk);
  for (const lang of ["ru", "en"] as const) {
    await act(async () => fireEvent.click(screen.getByRole("button", { name: `to-${lang}` })));
    expect(read(), lang).toEqual(told[lang]);
  }
}

function inUkrainian(view: ReactNode) {
  localStorage.setItem("vellmora_launcher_lang", "uk");
  return render(
    <I18nProvider>
      <Flags />
      {view}
    </I18nProvider>,
  );
}

describe("toasts of the launcher's actions and polls", () => {
  let shell: FakeShell;
  let store: LauncherStore;

  beforeEach(() => {
    vi.useFakeTimers();
    Object.defineProperty(window, "Notification", { value: vi.fn(), configurable: true, writable: true });
  });
  afterEach(() => {
    store?.detach();
    vi.useRealTimers();
  });

  async function start(answers: Record<string, Answer>) {
    shell = installFakeShell({
      app_info: { channel: "zbt", local_client: false, version: "1.0.0", client: "110", clients: ["110", "311"] },
      get_config: { install_dir: "/games", manifest_url: "", api_base: "", server_host: "", server_port: 0, concurrency: 4, language: "ua" },
      check_update: upToDate,
      check_self_update: null,
      sac_status: "off",
      auth_me: null,
      game_running: false,
      game_windows: { running: 0, max: 3 },
      server_status: [],
      ...answers,
    });
    store = createLauncherStore();
    store.setEnv({ lang: "uk", t: uk, remote: makeDefaultRemoteConfig() });
    store.attach();
    await vi.advanceTimersByTimeAsync(0);
  }

  const roads: [string, Record<string, Answer>, (s: LauncherStore, shell: FakeShell) => Promise<unknown>, Told][] = [
    [
      "an update found at start and downloaded",
      { check_update: sequence(outdated, upToDate) },
      async () => {},
      {
        uk: ["Знайдено оновлення гри — встановлюю", "Завантаження завершено"],
        ru: ["Найдено обновление игры — устанавливаю", "Загрузка завершена"],
        en: ["Game update found — installing", "Download complete"],
      },
    ],
    [
      "a download that still leaves files to fetch",
      { check_update: outdated },
      async () => {},
      {
        uk: ["Знайдено оновлення гри — встановлюю", "Доступне оновлення: 2,9 МБ"],
        ru: ["Найдено обновление игры — устанавливаю", "Доступно обновление: 2,9 МБ"],
        en: ["Game update found — installing", "Update available: 2.9 MB"],
      },
    ],
    [
      "a verify that finds two damaged files",
      { verify_files: verified },
      (s) => s.actions.runVerify(),
      { uk: ["Цілісність файлів порушено: 2"], ru: ["Целостность файлов нарушена: 2"], en: ["File integrity violated: 2"] },
    ],
    [
      "a verify whose damage an update explains",
      { verify_files: { ...verified, update_available: true }, check_update: sequence(upToDate, outdated) },
      (s) => s.actions.runVerify(),
      {
        uk: ["Вийшло оновлення гри (2,9 МБ): натисніть «Оновити»"],
        ru: ["Вышло обновление игры (2,9 МБ): нажмите «Обновить»"],
        en: ["A game update is out (2.9 MB): press Update"],
      },
    ],
    [
      "a launch with a rejected saved password",
      { play: { ...played, rejected_saved: ["old", "older"] } },
      (s) => s.actions.runPlay(),
      {
        uk: ["Збережений пароль не підійшов: old, older. Оновіть його у вікні «Ігрові акаунти».", "Гру запущено"],
        ru: ["Сохранённый пароль не подошёл: old, older. Обновите его в окне «Игровые аккаунты».", "Игра запущена"],
        en: ["A saved password was rejected: old, older. Update it in the Game accounts window.", "Game started"],
      },
    ],
    [
      "a launch as an account, signed out and without a PC pass",
      { play: { ...played, signed_out: true, pass_fallback: true } },
      (s) => s.actions.runPlay("hero"),
      {
        uk: [
          "Сайт не прийняв вхід у лаунчер: гру запущено без профілю, автовхід не працює. Увійдіть у лаунчер знову.",
          "Сайт не видав перепустку ПК з вашим профілем: гру запущено без автовходу, акаунти з «Тільки мій ПК» не увійдуть.",
          "Вхід у гру: hero",
        ],
        ru: [
          "Сайт не принял вход в лаунчер: игра запущена без профиля, автовход не работает. Войдите в лаунчер снова.",
          "Сайт не выдал пропуск ПК с вашим профилем: игра запущена без автовхода, аккаунты с «Только мой ПК» не войдут.",
          "Вход в игру: hero",
        ],
        en: [
          "The site did not accept your launcher login: the game started without your profile and auto-login is off. Sign in to the launcher again.",
          'The site did not issue a PC pass with your profile: the game started without auto-login, accounts with "Only my PC" will not enter.',
          "Entering the game as hero",
        ],
      },
    ],
    [
      "a launch refused without a reply",
      { play: marked("no_reply") },
      (s) => s.actions.runPlay(),
      {
        uk: ["Немає зв'язку з сервером. Перевірте інтернет і спробуйте ще раз."],
        ru: ["Нет связи с сервером. Проверьте интернет и повторите попытку."],
        en: ["No connection to the server. Check your internet and try again."],
      },
    ],
    [
      "a launcher update whose download broke off",
      { check_self_update: sequence({ version: "2.0.0", current: "1.0.0" }, null), apply_self_update: marked("update_broke_off") },
      async () => {},
      {
        uk: ["Не вдалося оновити лаунчер: завантаження оновлення обірвалося"],
        ru: ["Не удалось обновить лаунчер: обрыв загрузки обновления"],
        en: ["Could not update the launcher: the update's download broke off"],
      },
    ],
    [
      "a client switch",
      { set_client: { install_dir: "/games", manifest_url: "", api_base: "", server_host: "", server_port: 0, concurrency: 4 }, game_languages: ["ru"] },
      (s) => s.actions.switchClient("311"),
      { uk: ["Обрано клієнт 311"], ru: ["Выбран клиент 311"], en: ["Client 311 selected"] },
    ],
    [
      "a folder chosen",
      { save_config: null },
      async (s, sh) => {
        sh.dialog.open = async () => "/games/new";
        await s.actions.pickInstallDir();
      },
      { uk: ["Папку гри оновлено"], ru: ["Папка игры обновлена"], en: ["Game folder updated"] },
    ],
    [
      "a sign-out",
      { auth_logout: null },
      (s) => s.actions.logout(),
      { uk: ["Ви вийшли з лаунчера"], ru: ["Вы вышли из лаунчера"], en: ["You signed out of the launcher"] },
    ],
    [
      "a sign-in of a player without a name",
      {
        auth_begin: { code: "C", secret: "s", verify_url: "https://site/v", expires_in: 300 },
        auth_poll: { status: "approved" },
        auth_me: sequence(null, { id: "u7", name: "" }),
        me_overview: null,
        saved_accounts_list: [],
      },
      async (s) => {
        void s.actions.startLogin();
        await vi.advanceTimersByTimeAsync(3_000);
      },
      { uk: ["Ласкаво просимо, Гравець!"], ru: ["Добро пожаловать, Игрок!"], en: ["Welcome, Player!"] },
    ],
    [
      "the server going back online and down again",
      { server_status: sequence([{ online: false }], [{ online: true, players: 7 }], [{ online: false }]) },
      () => vi.advanceTimersByTimeAsync(60_000),
      {
        uk: ["Сервер знову онлайн! У грі: 7", "Сервер пішов на рестарт / тех. роботи"],
        ru: ["Сервер снова онлайн! В игре: 7", "Сервер ушёл на рестарт / тех. работы"],
        en: ["Server is back online! Players: 7", "Server is restarting / maintenance"],
      },
    ],
    [
      "the watcher finding an update, then the files intact again",
      { check_update: sequence(upToDate, outdated, upToDate) },
      () => vi.advanceTimersByTimeAsync(120_000),
      {
        uk: ["Вийшло оновлення гри (2,9 МБ): натисніть «Оновити»", "Усі файли в порядку"],
        ru: ["Вышло обновление игры (2,9 МБ): нажмите «Обновить»", "Все файлы в порядке"],
        en: ["A game update is out (2.9 MB): press Update", "All files are intact"],
      },
    ],
    [
      "the watcher finding an update while a game runs",
      { check_update: sequence(upToDate, outdated), game_running: true },
      () => vi.advanceTimersByTimeAsync(60_000),
      {
        uk: ["Вийшло оновлення гри (2,9 МБ): встановіть його після виходу з гри"],
        ru: ["Вышло обновление игры (2,9 МБ): установите его после выхода из игры"],
        en: ["A game update is out (2.9 MB): install it after you exit the game"],
      },
    ],
    [
      "a newer launcher found while a download runs",
      { check_update: outdated, start_update: () => new Promise(() => {}), check_self_update: sequence(null, { version: "2.0.0", current: "1.0.0" }) },
      () => vi.advanceTimersByTimeAsync(300_000),
      {
        uk: ["Знайдено оновлення гри — встановлюю", "Доступна нова версія лаунчера: v2.0.0"],
        ru: ["Найдено обновление игры — устанавливаю", "Доступна новая версия лаунчера: v2.0.0"],
        en: ["Game update found — installing", "A new launcher version is available: v2.0.0"],
      },
    ],
  ];

  it.each(roads)("%s", async (_name, answers, road, told) => {
    await start(answers);
    await road(store, shell);
    await vi.advanceTimersByTimeAsync(0);
    const toasts = store.getState().toasts;
    inUkrainian(
      <>
        {toasts.map((toast) => (
          <ToastItem key={toast.id} toast={toast} onDismiss={() => {}} />
        ))}
      </>,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    await readThroughSwitches(shownTexts, told);
  });
});

// A view that raises toasts through the launcher's notify, drawn as the stack draws them.
function WithToasts({ view }: { view: (notify: (text: Said, type?: ToastType) => void) => ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const notify = (text: Said, type: ToastType = "info") => setToasts((list) => [...list, { id: makeToastId(), text, type }]);
  return (
    <>
      {view(notify)}
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} onDismiss={() => {}} />
      ))}
    </>
  );
}

describe("toasts of the settings", () => {
  const config = { install_dir: "/games/vy", manifest_url: "", api_base: "", server_host: "", server_port: 0, concurrency: 6 };
  const settings = (notify: (text: Said, type?: ToastType) => void) => {
    const props: SettingsTabProps = {
      platform: "windows",
      config,
      presenceAllowed: true,
      localClient: false,
      zbt: false,
      onLocalClient: () => {},
      selfUpd: null,
      version: "0.15.11",
      channel: "release",
      onCheckNow: async () => null,
      sac: "off",
      onPickFolder: () => {},
      onChange: () => {},
      onSelfUpdate: () => {},
      onOpenSac: () => {},
      notify,
      onVerify: () => {},
      canVerify: true,
    };
    return <SettingsTab {...props} />;
  };
  const answers = {
    get_config: { language: "ua" },
    device_status: { class: "tpm", platform: "", bound: true, hw_class: null },
    device_attest: null,
    get_client_settings: { performance: false, language: "ru", reshade: false, sharpen: 2 },
    set_performance_mode: null,
    set_reshade: null,
    reset_game_settings: null,
    open_screenshots_folder: null,
    add_defender_exclusion: null,
    diagnostics: { sac: "off", defender_excluded: false, install_dir: "/games/vy" },
    get_disk_space: { free_bytes: 0, total_bytes: 0 },
  };
  const press = (name: string) => () => fireEvent.click(screen.getByRole("button", { name }));
  const flip = (name: string) => () => fireEvent.click(screen.getByRole("checkbox", { name }));

  const rows: [string, () => void, Told][] = [
    ["the performance mode", flip("Режим продуктивності"), { uk: ["Режим продуктивності оновлено"], ru: ["Режим производительности обновлён"], en: ["Performance mode updated"] }],
    ["ReShade", flip("ReShade"), { uk: ["Налаштування ReShade оновлено"], ru: ["Настройки ReShade обновлены"], en: ["ReShade settings updated"] }],
    [
      "the Option.ini reset",
      press("Скинути"),
      {
        uk: ["Налаштування графіки безпечно скинуті до стандартних!"],
        ru: ["Настройки графики успешно сброшены в безопасные!"],
        en: ["Graphics settings safely reset to defaults!"],
      },
    ],
    ["the screenshots folder", press("Відкрити теку"), { uk: ["Папку скриншотів відкрито"], ru: ["Папка скриншотов открыта"], en: ["Screenshots folder opened"] }],
    [
      "the Defender exclusion",
      press("Додати"),
      { uk: ["Папку додано до винятків Windows Defender"], ru: ["Папка добавлена в исключения Windows Defender"], en: ["Folder added to Windows Defender exclusions"] },
    ],
    ["the PC verification", press("Підтвердити ПК"), { uk: ["ПК підтверджено"], ru: ["ПК подтверждён"], en: ["PC verified"] }],
    ["native notifications off", flip("Спливаючі Push-сповіщення Windows"), { uk: ["Сповіщення Windows вимкнено"], ru: ["Уведомления Windows отключены"], en: ["Windows notifications disabled"] }],
    [
      "native notifications off, then the test",
      () => {
        flip("Спливаючі Push-сповіщення Windows")();
        press("Надіслати тест")();
      },
      {
        uk: ["Сповіщення Windows вимкнено", "Спершу увімкніть сповіщення вище"],
        ru: ["Уведомления Windows отключены", "Сначала включите уведомления выше"],
        en: ["Windows notifications disabled", "Enable notifications above first"],
      },
    ],
    ["game notifications off", flip("Сповіщення з гри"), { uk: ["Сповіщення з гри вимкнено"], ru: ["Уведомления из игры выключены"], en: ["Game notifications are off"] }],
  ];

  afterEach(() => localStorage.clear());

  it.each(rows)("%s", async (_name, step, told) => {
    installFakeShell(answers);
    localStorage.setItem("vellmora_push_enabled", "true");
    inUkrainian(<WithToasts view={settings} />);
    await act(() => settle(20));
    await act(async () => step());
    await act(() => settle(20));
    await readThroughSwitches(shownTexts, told);
  });
});

describe("result lines of the cabinet", () => {
  afterEach(() => resetSiteCache());
  const ok = (data: unknown) => ({ status: 200, ok: true, data, error: null, code: null });
  const record = { user: { name: "Teodric" }, coins: 0, accounts: [], tickets: [], modules: {} };

  const rows: [string, unknown, Told][] = [
    ["an activated promo code", ok({ reward: "50 VC" }), { uk: ["Промокод активовано: 50 VC"], ru: ["Промокод активирован: 50 VC"], en: ["Promo code activated: 50 VC"] }],
    [
      "a reply that lost its body",
      { status: 200, ok: false, data: null, error: "error reading response body", code: null },
      {
        uk: ["Не вдалося прочитати відповідь сервера. Спробуйте пізніше."],
        ru: ["Не удалось прочитать ответ сервера. Повторите попытку позже."],
        en: ["The server's reply could not be read. Try again later."],
      },
    ],
    [
      "a request the site refused in its own words",
      { status: 400, ok: false, data: null, error: "Промокод не найден", code: "NOT_FOUND" },
      { uk: ["Некоректний запит"], ru: ["Промокод не найден"], en: ["Invalid request"] },
    ],
  ];

  it.each(rows)("%s", async (_name, reply, told) => {
    installFakeShell({ get_config: { language: "ua" }, site_auth_get: ok(record), site_get: ok({ pvp: [] }), site_auth_post: reply });
    inUkrainian(<Cabinet apiBase="https://site.example" cfg={makeDefaultRemoteConfig()} loggedIn onLogin={() => {}} onAddAccount={() => {}} onBugReport={() => {}} />);
    await screen.findByText("Teodric");
    fireEvent.click(screen.getByRole("tab", { name: "Бонуси" }));
    fireEvent.change(screen.getByPlaceholderText("Промокод"), { target: { value: "spring26" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Активувати" })));
    await act(() => settle(20));
    const lines = () => [...document.querySelectorAll(".action-msg")].map((e) => e.textContent);
    await readThroughSwitches(lines, told);
  });
});
