// Canned answers for a plain browser: the page runs without the desktop shell for development and for
// the browser tests. Nothing here reaches the network, and no back-end event is ever sent.

import type { VyShell } from "../bridge/shell";
import type { SiteResponse } from "../bridge/records";
import { configuredDiscordAppId, deepMerge, makeDefaultRemoteConfig } from "../remote/remoteConfig";
import { defaultInviteCode } from "../lib/discordInvite";

const devInstallDir = "/home/dev/Games/VyCindrel";
const inviteLink = `https://discord.gg/${defaultInviteCode}`;
const demoEmail = "teodric@example.invalid";

function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The `lat` query key slows the site reads down, to see the loading states.
function siteLatency(): number {
  try {
    const v = Number(new URLSearchParams(window.location.search).get("lat"));
    return Number.isFinite(v) && v > 0 ? v : 0;
  } catch {
    return 0;
  }
}

function ok<T>(data: T): SiteResponse<T> {
  return { status: 200, ok: true, error: null, data };
}

const notFound: SiteResponse<null> = { status: 404, ok: false, error: "not found", data: null };

const hour = 3600;
function unixNow(): number {
  return Math.floor(Date.now() / 1000);
}

// The default configuration with what the demo shows on top: a reward for invites and a banner.
const defaults = makeDefaultRemoteConfig();
const remoteConfig = {
  ...defaults,
  discord: { ...defaults.discord, inviteRewardCoins: 25, appId: configuredDiscordAppId },
  banner: {
    enabled: true,
    level: "info",
    text: { ru: "Тест: баннер из админки", en: "Test: admin banner", uk: "Тест: банер з адмінки" },
    url: "",
  },
};

// The `mockRemoteConfig` storage key lays a JSON object over the canned remote configuration, to see the
// views under other remote flags.
function cannedRemoteConfig(): unknown {
  try {
    const raw = window.localStorage.getItem("mockRemoteConfig");
    return raw ? deepMerge(remoteConfig, JSON.parse(raw)) : remoteConfig;
  } catch {
    return remoteConfig;
  }
}

function discordData() {
  return {
    inviteCode: defaultInviteCode,
    inviteUrl: inviteLink,
    members: 4,
    online: 1,
    news: [{ id: "n1", author: "Хранитель", at: "2026-07-18T12:00:00Z", text: "Вечером перезапуск сервера с обновлением." }],
    events: [
      {
        id: "e1",
        name: "Осада замка",
        start: new Date(Date.now() + 24 * hour * 1000).toISOString(),
        interested: 12,
        description: "Сбор у ворот за полчаса до начала.",
      },
    ],
  };
}

function bossesData() {
  const t = unixNow();
  return {
    live: true,
    bosses: [
      { id: 1, n: "Моровой Змей", l: 80, t: "grand", place: "Пепельные топи", rsp: [36 * hour, 2 * hour], state: { alive: true, from: 0, to: 0 } },
      { id: 2, n: "Хозяйка Теней", l: 76, t: "raid", rsp: [18 * hour, hour], state: { alive: false, from: t - hour, to: t + 20 * hour } },
      { id: 3, n: "Ледяной Страж", l: 72, t: "grand", rsp: [48 * hour, 4 * hour], state: { alive: false, from: t + 30 * hour, to: t + 50 * hour } },
      { id: 4, n: "Каменный Вепрь", l: 60, t: "raid", place: "Северный перевал" },
      { id: 5, n: "Седой Ворон", l: 55, t: "raid" },
    ],
  };
}

const rankings = {
  pvp: [{ rank: 1, name: "Hero0", className: "Sentinel", level: 80, pvp: 412 }],
  pk: [],
  clans: [],
  olympiad: [],
  castles: [],
};

const cabinet = {
  site: undefined,
  user: { name: "Teodric", email: demoEmail, group: "VIP", createdAt: "2025-11-02T10:00:00Z" },
  coins: 250,
  referral: { link: "https://vellmora.example.invalid/r/TEST", invited: 2, earned: 40 },
  links: { discord: false, telegram: false },
  accounts: [
    {
      login: "testuser",
      characters: [
        { name: "Hero0", level: 70, className: "Sentinel", online: true, noble: true },
        { name: "Hero1", level: 71, className: "Sentinel", online: false, noble: false },
      ],
    },
  ],
  warehouse: [{ id: 1, name: "Свиток телепорта", count: 5, enchant: 0 }],
  warehouseCount: 1,
  promos: [{ id: 1, code: "WELCOME", rewardDescription: "50 VC", redeemedAt: "2026-07-10T09:00:00Z" }],
  tickets: [{ id: 101, subject: "Не приходит награда за событие", status: "IN_PROGRESS", open: true, answered: true }],
  modules: { warehouse: true, exchange: true, unstuck: true },
};

const patchNotes = [
  { day: "2026-07-18", category: "GAMESERVER", title: "Исправлено выпадение предметов с рейдовых боссов", body: "Шансы снова соответствуют таблицам." },
  { day: "2026-07-18", category: "GAMESERVER", title: "Ускорено появление монстров в Пепельных топях", body: null },
  { day: "2026-07-18", category: "GAMESERVER", title: "Олимпиада начинается на час раньше", body: "Новое время: 19:00 по Москве." },
  { day: "2026-07-18", category: "CLIENT", title: "Обновлены тексты заданий", body: null },
  { day: "2026-07-17", category: "GAMESERVER", title: "Новые награды за осады", body: "Победители получают сундук завоевателя." },
  { day: "2026-07-17", category: "GAMESERVER", title: "Исправлен вход в катакомбы", body: null },
  { day: "2026-07-17", category: "GAMESERVER", title: "Баланс умений Стража", body: "Снижено время восстановления щита." },
  { day: "2026-07-15", category: "SITE", title: "В кабинете появился склад", body: null },
  { day: "2026-07-14", category: "LAUNCHER", title: "Лаунчер проверяет файлы быстрее", body: null },
];

function character(index: number, online = false, noble = false) {
  return { name: `Hero${index}`, level: 70 + index, class_name: "Sentinel", online, noble };
}

// Game accounts and saved passwords of the development mode; the game-account dialog changes them.
const devAccounts = { linked: ["testuser"], saved: [] as string[] };

// What the development mode's file dialog answers: eight files, two more than a bug report takes.
export const devDialogFiles = [
  "/home/dev/Pictures/crash-1.png",
  "/home/dev/Pictures/crash-2.jpg",
  "/home/dev/logs/launcher.log",
  "/home/dev/logs/game.txt",
  "C:\\Users\\dev\\Desktop\\settings.json",
  "/home/dev/Pictures/ui.webp",
  "/home/dev/Pictures/extra-1.gif",
  "/home/dev/Pictures/extra-2.png",
];

function publicSite(path: string): SiteResponse<unknown> {
  switch (path) {
    case "/api/launcher/config":
      return ok(cannedRemoteConfig());
    case "/api/launcher/discord":
      return ok(discordData());
    case "/api/launcher/rankings":
      return ok(rankings);
    case "/api/knowledge-base/bosses":
      return ok(bossesData());
    // No icon names: the page's policy admits pictures only from the service's own origins, never this one.
    case "/api/knowledge-base":
      return ok({ items: [{ id: 17, n: "Пепельный клинок", g: "b", ic: "" }] });
    case "/api/knowledge-base/mobs":
      return ok({ mobs: [{ id: 301, n: "Орк-разведчик", l: 42 }] });
    case "/api/knowledge-base/leveling":
      return ok({ places: [{ n: "Пепельные топи", lv: [40, 48], xpKill: 1840 }] });
  }
  if (path.startsWith("/api/knowledge-base/item/")) {
    return ok({
      item: { n: "Пепельный клинок", g: "b", ic: "" },
      drops: [{ id: 301, n: "Орк-разведчик", l: 42, chance: 0.8, place: "Пепельные топи" }],
      spoils: [],
    });
  }
  if (path.startsWith("/api/knowledge-base/mob/")) {
    return ok({
      mob: { n: "Орк-разведчик", l: 42, loc: ["Пепельные топи"], hp: 3120, xp: 1840, sp: 160 },
      groups: [{ items: [{ id: 17, n: "Пепельный клинок", ic: "", chance: 0.8, min: 1, max: 1 }] }],
      spoils: [],
    });
  }
  return notFound;
}

function authSite(path: string): SiteResponse<unknown> {
  if (path === "/api/launcher/notifications") return ok({ items: [], cursor: 0 });
  if (path === "/api/launcher/discord/invite") return ok({ url: `${inviteLink}-friend`, uses: 3, invited: 2, rewarded: 1 });
  return ok(cabinet);
}

let chosenClient = "110";
// The canned game runs for a while after play, as one does: both readers of the running clients say so.
const gameLifetimeMs = 60_000;
let gameStartedAt: number | null = null;
const gameRuns = () => gameStartedAt !== null && Date.now() - gameStartedAt < gameLifetimeMs;

// The `mockSignedOut` storage key starts the page signed out, to see the sign-in.
function signedOut(): boolean {
  try {
    return window.localStorage.getItem("mockSignedOut") != null;
  } catch {
    return false;
  }
}

function argPath(args: Record<string, unknown>): string {
  return typeof args.path === "string" ? args.path : "";
}

async function answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  switch (cmd) {
    case "app_info":
      return { channel: "zbt", local_client: false, version: "0.13.0", client: chosenClient, clients: ["110", "311"] };
    case "set_client":
      chosenClient = typeof args.client === "string" ? args.client : "110";
      return null;
    case "get_config":
      return {
        install_dir: devInstallDir,
        manifest_url: "https://cdn.example.invalid/client/manifest.json",
        api_base: "https://vellmora.example.invalid",
        server_host: "127.0.0.1",
        server_port: 2106,
        concurrency: 6,
        performance: false,
        language: "ru",
        max_clients: 3,
        defender_excluded: false,
        reshade: true,
        sharpen: 2,
        local_client: false,
      };
    case "check_update":
      return { version: "2026.07.27.1421", needs_update: false, missing: 0, mismatched: 0, bytes_to_download: 0, files_total: 3212 };
    case "verify_files":
    case "repair":
      await wait(1500);
      return { ok: 3212, missing: 0, mismatched: 0, bytes_to_download: 0, checked: 3212, cancelled: false };
    case "start_update":
      await wait(1500);
      return null;
    case "play":
      await wait(1200);
      gameStartedAt = Date.now();
      return { launched: true, bad: [], unlinked_accounts: [], rejected_saved: [] };
    case "game_running":
      return gameRuns();
    case "game_windows":
      return { running: gameRuns() ? 1 : 0, max: 3 };
    case "server_status":
      return [
        {
          id: "test",
          name: "Тестовый",
          online: true,
          players: 204,
          offline: 100,
          traders: 124,
          traders_live: 24,
          traders_offline: 100,
          max: 500,
          started_at: 1_785_000_000,
        },
      ];
    case "ping_server":
      return 28;
    case "patch_notes":
      return patchNotes.map((n) => ({ ...n }));
    case "sac_status":
      return "off";
    case "device_status":
      return { class: "tpm", platform: "TPM-Version:2.0 -VendorID:'INTC'", bound: true, hw_class: null, ek_vendor: null, session_kept: signedOut() ? null : "keyring" };
    case "device_attest":
      return { hw_class: "tpm-hw", ek_vendor: "INTC" };
    case "auth_me":
      return signedOut() ? null : { id: "u1", name: "Teodric", email: demoEmail, image: null };
    case "auth_begin":
      return { code: "VY7-K2QD", secret: "dev-secret", verify_url: "https://vellmora.example.invalid/device", expires_in: 600 };
    case "auth_poll":
      // The browser never confirms: the sign-in waits until it is cancelled or times out.
      return { status: "pending", token: null };
    case "me_overview":
      return {
        name: "Teodric",
        email: demoEmail,
        open_tickets: 2,
        accounts: [
          { login: "testuser", characters: [character(0, true, true), character(1), character(2)] },
          { login: "buffer_pp", characters: [character(0), character(1)] },
          { login: "spoiler", characters: [character(0), character(1)] },
          // Accounts the game-account dialog created or linked in this page life.
          ...devAccounts.linked.filter((l) => l !== "testuser").map((login) => ({ login, characters: [] })),
        ],
      };
    case "list_game_accounts":
      return devAccounts.linked.map((login) => ({ login }));
    case "create_game_account":
    case "claim_game_account": {
      const login = String(args.login ?? "");
      if (devAccounts.linked.includes(login)) throw "Аккаунт уже привязан / Account already linked";
      devAccounts.linked.push(login);
      return login;
    }
    case "change_game_account_password":
      return null;
    case "saved_accounts_list":
      return devAccounts.saved.map((login) => ({ login, kept: "keyring" }));
    case "saved_account_save": {
      const login = String(args.login ?? "").trim().toLowerCase();
      if (!/^[a-z0-9]{1,14}$/.test(login)) throw "Недопустимый логин / Invalid login";
      if (!devAccounts.saved.includes(login)) devAccounts.saved.push(login);
      return { login, kept: "keyring" };
    }
    case "saved_account_remove":
      devAccounts.saved = devAccounts.saved.filter((l) => l !== args.login);
      return null;
    case "submit_bug_report":
      await wait(300);
      return { ticket_id: 4242, attached: Array.isArray(args.files) ? args.files.length : 0, rejected: 0 };
    case "check_self_update":
      try {
        return window.localStorage.getItem("mockSelfUpdate") ? { version: "0.14.2", current: "0.14.1" } : null;
      } catch {
        return null;
      }
    case "get_client_settings":
      return { performance: false, language: "ru", reshade: true, sharpen: 2 };
    case "diagnostics":
      return { sac: "off", install_dir: devInstallDir, defender_excluded: false };
    case "game_languages":
      return ["ru", "en", "ua"];
    case "get_disk_space":
      return { free_bytes: 485_000_000_000, total_bytes: 1_000_000_000_000 };
    case "site_get": {
      const lat = siteLatency();
      if (lat > 0) await wait(lat);
      return publicSite(argPath(args));
    }
    case "site_auth_get": {
      const lat = siteLatency();
      if (lat > 0) await wait(lat);
      return authSite(argPath(args));
    }
    case "site_auth_post":
      if (argPath(args) === "/api/launcher/discord/sync") return ok({ needRelink: false, roles: true, tagWorn: true, tagReward: 0 });
      return ok({ reward: "50 VC", code: "TEST", type: "COINS" });
    default:
      // presence, defender, folders, sign-in and every other command: nothing to say.
      return null;
  }
}

const noop = () => {};

export function createDevShell(): VyShell {
  return {
    invoke: (cmd, args) => answer(cmd, args ?? {}),
    listen: async () => noop,
    window: {
      minimize: async () => {},
      close: async () => {},
      startDragging: async () => {},
      isMinimized: async () => false,
      onResized: async () => noop,
    },
    dialog: { open: async (options) => (options.directory ? null : [...devDialogFiles]) },
    opener: { openUrl: async () => {} },
    notification: {
      isPermissionGranted: async () => false,
      requestPermission: async () => "default",
      sendNotification: noop,
    },
  };
}

export function installDevMocks(): void {
  window.__VY_SHELL__ = createDevShell();
}
