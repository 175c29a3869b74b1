// Every site read the page makes, run with each field of one entry in turn replaced by a value of the
// wrong type: the view must still draw the good entries beside it, and never a raw object.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LauncherApp } from "../../../src/app/LauncherApp";
import { setFormatLanguage } from "../../../src/i18n/format";
import { I18nProvider } from "../../../src/i18n/I18nProvider";
import { Banner } from "../../../src/layout/Banner";
import { shownSections } from "../../../src/layout/sections";
import { SideNav } from "../../../src/layout/SideNav";
import { mergeRemote, useRemoteConfig } from "../../../src/remote/remoteConfig";
import { resetSiteCache } from "../../../src/site/siteCache";
import { startSiteNotifications, forgetHandedOnNotifications } from "../../../src/state/launcher/siteNotifications";
import { Cabinet } from "../../../src/views/cabinet/Cabinet";
import { CabinetRankings } from "../../../src/views/cabinet/CabinetRankings";
import { GameAccountModal } from "../../../src/views/cabinet/GameAccount";
import { BossTracker } from "../../../src/views/community/BossTracker";
import { DiscordPanel } from "../../../src/views/community/DiscordPanel";
import { ItemSheet, MobSheet } from "../../../src/views/support/KbSheets";
import { KnowledgeBase } from "../../../src/views/support/KnowledgeBase";
import { LevelingSpots } from "../../../src/views/support/LevelingSpots";
import Support from "../../../src/views/support/Support";
import { installFakeShell, settle } from "../fakeShell";

vi.setConfig({ testTimeout: 120_000 });

type Data = Record<string, unknown>;
type Path = (string | number)[];

interface SiteRead {
  // The site path whose answer is spoiled, or the command whose record is; every other one answers its good record.
  path: string;
  // Where the spoiled entry sits in that answer: a list's first entry, or the record itself when empty.
  entry: Path;
  // For a whole answer: the fields spoiled, where its lists have rows of their own.
  only?: string[];
  answers: () => Record<string, unknown>;
  // What the view must still show: the entry beside the spoiled one, or the view around a spoiled record.
  shown: string[];
  // The element naming each drawn row: an entry is drawn whole or skipped, never as a row without a name.
  names?: string;
  // The name in such an element, when it holds more than the name.
  nameIn?: (element: Element) => string;
  // Wrong values besides the common ones, for a record that has passed a reader already.
  alsoWrong?: [string, unknown][];
  // What else the player must meet in the drawn view: a failure in words, or null.
  check?: () => Promise<string | null>;
  mount: () => Promise<void> | void;
}

const ok = (data: unknown) => ({ status: 200, ok: true, error: null, data });
const at = "2026-07-18T12:05:00Z";
const now = () => Math.floor(Date.now() / 1000);

const bosses = () => ({
  live: true,
  bosses: [
    { id: 1, n: "Моровой Змей", l: 80, t: "grand", place: "Пепельные топи", rsp: [3600, 600], state: { alive: true, from: 0, to: 0 } },
    { id: 2, n: "Ледяной Страж", l: 72, t: "grand", place: "Хрустальный грот", state: { alive: false, from: now() + 3600, to: now() + 7200 } },
  ],
});
const discord = (over: Data = {}) => ({
  members: 1234,
  online: 56,
  inviteUrl: "https://discord.gg/site-invite",
  news: [
    { id: "n1", author: "Keeper", at, text: "First news" },
    { id: "n2", author: "Warden", at, text: "Second news" },
  ],
  events: [
    { id: 1, name: "Siege night", start: at, interested: 7, description: "Bring potions" },
    { id: 2, name: "Raid night", start: at, interested: 4, description: null },
  ],
  ...over,
});
const cabinet = () => ({
  user: { name: "Teodric", email: "t@example.invalid", group: "STREAMER", createdAt: "2025-11-02T10:00:00Z" },
  coins: 1250,
  links: { discord: true },
  accounts: [
    { login: "hero", characters: [{ name: "Онлайн", level: 70, className: "Mage", online: true, noble: true }] },
    { login: "second", characters: [{ name: "Рыцарь", level: 71, className: "Knight", online: false, noble: false }] },
  ],
  warehouse: [
    { id: "w1", name: "Свиток телепорта", count: 3, enchant: 0 },
    { id: "w2", name: "Кольцо силы", count: 1, enchant: 4 },
  ],
  warehouseCount: 2,
  promos: [
    { id: "p1", code: "SPRING", rewardDescription: "50 coins", redeemedAt: at },
    { id: "p2", code: "AUTUMN", rewardDescription: null, redeemedAt: at },
  ],
  tickets: [
    { id: 900008, subject: "Lost item", status: "IN_PROGRESS", open: true, answered: true },
    { id: 900009, subject: "Stuck in a wall", status: "RESOLVED", open: false, answered: false },
  ],
  modules: { warehouse: true, exchange: false, unstuck: true },
});
// The cabinet overview as the back end hands it on to the page.
const overview = () => ({
  name: "Teodric",
  email: "t@example.invalid",
  accounts: [
    { login: "hero", characters: [{ name: "Онлайн", level: 70, class_name: "Mage", online: true, noble: true }] },
    { login: "second", characters: [{ name: "Рыцарь", level: 71, class_name: "Knight", online: false, noble: false }] },
  ],
  open_tickets: 1,
});
const invite = () => ({ url: "https://discord.gg/mine", invited: 3, rewarded: 1 });
const rankings = () => ({
  pvp: [
    { rank: 1, name: "Arden", className: "Mage", level: 80, pvp: 12 },
    { rank: 2, name: "Brisa", className: "Archer", level: 78, pvp: 9 },
  ],
  clans: [
    { rank: 1, name: "Ironroot", level: 8, membersCount: 40, reputation: 12000 },
    { rank: 2, name: "Ashen Veil", level: 7, membersCount: 31, reputation: 9000 },
  ],
  olympiad: [
    { rank: 1, charName: "Cyra", className: "Duelist", points: 120 },
    { rank: 2, charName: "Doran", className: "Titan", points: 98 },
  ],
  castles: [
    { name: "Castle Morn", ownerClan: "Ironroot" },
    { name: "Castle Vale", ownerClan: null },
  ],
});
const itemSheet = () => ({
  item: { n: "Меч Зари", g: "s", ic: "sword_dawn" },
  drops: [
    { id: 11, n: "Пещерный тролль", l: 60, chance: 12.5, place: "Грот" },
    { id: 12, n: "Болотный дух", l: 61, chance: 4, place: "Топи" },
  ],
  spoils: [],
});
const mobSheet = () => ({
  mob: { n: "Пещерный тролль", l: 60, loc: ["Грот"], hp: 9000, xp: 1200, sp: 90 },
  groups: [
    {
      items: [
        { id: 21, n: "Кость тролля", ic: "bone", chance: 50, min: 1, max: 3 },
        { id: 22, n: "Шкура тролля", ic: "hide", chance: 20, min: 1, max: 1 },
      ],
    },
  ],
  spoils: [],
});
const places = () => ({
  places: [
    { n: "Долина ветров", lv: [18, 24], xpKill: 300 },
    { n: "Старый карьер", lv: [20, 26], xpKill: 340 },
  ],
});
const search = () => ({
  items: [
    { id: 31, n: "Клинок", g: "a", ic: "blade" },
    { id: 32, n: "Клинок тени", g: "b", ic: "shade" },
  ],
});
const mobSearch = () => ({
  mobs: [
    { id: 41, n: "Клинкозуб", l: 40 },
    { id: 42, n: "Клинкозуб старый", l: 44 },
  ],
});

const communityCfg = mergeRemote({ discord: { invites: true } });
const cabinetProps = { apiBase: null, cfg: mergeRemote({}), loggedIn: true, onLogin: () => {}, onAddAccount: () => {}, onBugReport: () => {} };

async function openTab(label: string) {
  await act(() => settle(10));
  await act(async () => fireEvent.click(screen.getByRole("tab", { name: label })));
}

// The first row of a knowledge-base list opened as the player would: its sheet must be read, never the
// note that the site is unavailable.
const opensItsSheet = (rows: string) => async () => {
  const row = document.querySelector<HTMLElement>(rows);
  if (!row) return null;
  await act(async () => fireEvent.click(row));
  await act(() => settle(10));
  return document.body.textContent?.includes("The site is unavailable right now. Try again later.") ? `opening "${row.textContent}" says the site is unavailable` : null;
};

// The whole page, signed in, with the account picker open.
async function pageWithPicker() {
  localStorage.setItem("vellmora_launcher_lang", "en");
  render(
    <I18nProvider>
      <LauncherApp />
    </I18nProvider>,
  );
  await act(() => settle(20));
  await act(async () => fireEvent.click(document.querySelector<HTMLElement>(".account-trigger")!));
}

// No stored choice: the manual option is the checked one, whatever the overview holds.
async function manualChosen(): Promise<string | null> {
  const chosen = document.querySelector('[role="option"][aria-selected="true"] .account-option-label')?.textContent;
  const trigger = document.querySelector(".account-trigger")?.getAttribute("title");
  return chosen === "Enter login in the game" && trigger === `Account: Enter login in the game · manual sign-in` ? null : `"${chosen}" is chosen, the trigger reads "${trigger}"`;
}
const signedIn = { auth_me: { id: "u1", name: "Teodric" }, saved_accounts_list: [] };

const reads: [string, SiteRead][] = [
  ["bosses", { path: "/api/knowledge-base/bosses", entry: ["bosses", 0], answers: () => ({ "/api/knowledge-base/bosses": bosses() }), shown: ["Ледяной Страж", "Хрустальный грот"], names: ".boss-name", mount: () => void render(<BossTracker apiBase={null} />) }],
  ...(["news", "events"] as const).map((list): [string, SiteRead] => [
    `Discord ${list}`,
    {
      path: "/api/launcher/discord",
      entry: [list, 0],
      answers: () => ({ "/api/launcher/discord": discord() }),
      shown: [list === "news" ? "Second news" : "Raid night"],
      names: list === "news" ? ".discord-card-text" : ".discord-card-title",
      mount: () => void render(<DiscordPanel apiBase={null} loggedIn={false} cfg={communityCfg} />),
    },
  ]),
  ["Discord counts", { path: "/api/launcher/discord", entry: [], only: ["members", "online", "inviteUrl"], answers: () => ({ "/api/launcher/discord": discord() }), shown: ["Second news", "Raid night"], mount: () => void render(<DiscordPanel apiBase={null} loggedIn={false} cfg={communityCfg} />) }],
  ["personal invite", { path: "/api/launcher/discord/invite", entry: [], answers: () => ({ "/api/launcher/discord": discord(), "/api/launcher/discord/invite": invite(), "/api/launcher/cabinet": cabinet() }), shown: ["Second news"], mount: () => void render(<DiscordPanel apiBase={null} loggedIn cfg={communityCfg} />) }],
  ["cabinet links", { path: "/api/launcher/cabinet", entry: ["links"], answers: () => ({ "/api/launcher/discord": discord(), "/api/launcher/discord/invite": invite(), "/api/launcher/cabinet": cabinet() }), shown: ["Second news"], mount: () => void render(<DiscordPanel apiBase={null} loggedIn cfg={communityCfg} />) }],
  ["cabinet accounts", { path: "/api/launcher/cabinet", entry: ["accounts", 0], answers: () => ({ "/api/launcher/cabinet": cabinet() }), shown: ["second", "Рыцарь"], names: ".cab-login, .cab-char-name", mount: () => void render(<Cabinet {...cabinetProps} />) }],
  ["cabinet record", { path: "/api/launcher/cabinet", entry: [], only: ["user", "coins", "links", "tickets", "modules", "site"], answers: () => ({ "/api/launcher/cabinet": cabinet() }), shown: ["second", "Рыцарь"], mount: () => void render(<Cabinet {...cabinetProps} />) }],
  [
    "footer accounts",
    {
      path: "me_overview",
      entry: ["accounts", 0],
      answers: () => ({ ...signedIn, me_overview: overview(), "/api/launcher/cabinet": cabinet() }),
      shown: ["second", "1 chars"],
      names: ".account-option-label",
      // The back end turns a text of the wrong type into an empty one and keeps the entry.
      alsoWrong: [["an empty text", ""]],
      check: manualChosen,
      mount: pageWithPicker,
    },
  ],
  [
    "game account dialog",
    {
      path: "list_game_accounts",
      entry: [0],
      answers: () => ({ list_game_accounts: [{ login: "one" }, { login: "two" }], saved_accounts_list: [] }),
      shown: ["two"],
      names: ".ga-account .ga-grow",
      alsoWrong: [["an empty text", ""]],
      mount: () => void render(<GameAccountModal onClose={() => {}} />),
    },
  ],
  [
    "tickets",
    {
      path: "/api/launcher/cabinet",
      entry: ["tickets", 0],
      answers: () => ({ "/api/launcher/cabinet": cabinet() }),
      shown: ["#900009", "Stuck in a wall", "Resolved"],
      names: ".ticket-subject",
      nameIn: (e) => (e.textContent ?? "").replace(/^#\S*\s*/, ""),
      mount: () => void render(<Support apiBase={null} loggedIn cfg={mergeRemote({})} onLogin={() => {}} onBugReport={() => {}} onOpenBosses={() => {}} />),
    },
  ],
  ...(
    [
      ["warehouse", ["warehouse", 0], ["+4 Кольцо силы", "×1"], ".cab-row > .cab-grow:first-child"],
      ["promos", ["promos", 0], ["AUTUMN"], ".cab-row > .mono:first-child"],
    ] as const
  ).map(([label, entry, shown, names]): [string, SiteRead] => [
    label,
    {
      path: "/api/launcher/cabinet",
      entry: [...entry],
      answers: () => ({ "/api/launcher/cabinet": cabinet() }),
      shown: [...shown],
      names,
      mount: async () => {
        render(<Cabinet {...cabinetProps} />);
        await openTab("Bonuses");
      },
    },
  ]),
  ["rankings", { path: "/api/launcher/rankings", entry: ["pvp", 0], answers: () => ({ "/api/launcher/rankings": rankings() }), shown: ["Brisa"], names: ".rank-name", mount: () => void render(<CabinetRankings site={null} />) }],
  ...(
    [
      ["clan board", "clans", "Clans", ["Ashen Veil"]],
      ["olympiad board", "olympiad", "Olympiad", ["Doran", "Titan"]],
      ["castle board", "castles", "Castles", ["Castle Vale"]],
    ] as const
  ).map(([label, board, tab, shown]): [string, SiteRead] => [
    label,
    {
      path: "/api/launcher/rankings",
      entry: [board, 0],
      answers: () => ({ "/api/launcher/rankings": rankings() }),
      shown: [...shown],
      names: ".rank-name",
      mount: async () => {
        render(<CabinetRankings site={null} />);
        await openTab(tab);
      },
    },
  ]),
  [
    "item sheet",
    {
      path: "/api/knowledge-base/item/5",
      entry: ["drops", 0],
      answers: () => ({ "/api/knowledge-base/item/5": itemSheet() }),
      shown: ["Болотный дух"],
      names: ".kb-row-name",
      check: opensItsSheet(".kb-row"),
      mount: () => void render(<ItemSheet id={5} apiBase={null} onOpenMob={(id) => render(<MobSheet id={id} apiBase={null} onOpenItem={() => {}} />)} />),
    },
  ],
  [
    "mob sheet",
    {
      path: "/api/knowledge-base/mob/6",
      entry: ["groups", 0, "items", 0],
      answers: () => ({ "/api/knowledge-base/mob/6": mobSheet() }),
      shown: ["Шкура тролля"],
      names: ".kb-row-name",
      check: opensItsSheet(".kb-row"),
      mount: () => void render(<MobSheet id={6} apiBase={null} onOpenItem={(id) => render(<ItemSheet id={id} apiBase={null} onOpenMob={() => {}} />)} />),
    },
  ],
  ["leveling places", { path: "/api/knowledge-base/leveling", entry: ["places", 0], answers: () => ({ "/api/knowledge-base/leveling": places() }), shown: ["Старый карьер"], names: ".cab-grow", mount: () => void render(<LevelingSpots apiBase={null} />) }],
  ...(
    [
      ["knowledge-base search", "/api/knowledge-base", "items", ["Клинок тени"]],
      ["knowledge-base mob search", "/api/knowledge-base/mobs", "mobs", ["Клинкозуб старый"]],
    ] as const
  ).map(([label, path, list, shown]): [string, SiteRead] => [
    label,
    {
      path,
      entry: [list, 0],
      answers: () => ({ "/api/knowledge-base": search(), "/api/knowledge-base/mobs": mobSearch() }),
      shown: [...shown],
      names: ".kb-row-name",
      check: opensItsSheet(list === "items" ? ".kb-row" : ".kb-row:has(.lucide-skull)"),
      mount: async () => {
        render(<KnowledgeBase apiBase={null} onSelectTab={() => {}} />);
        fireEvent.change(screen.getByRole("searchbox", { name: "Item or monster: Ashen Glaive, Orc…" }), { target: { value: "Клин" } });
        await act(() => new Promise((r) => setTimeout(r, 400)));
      },
    },
  ]),
];

const wrongValues: [string, unknown][] = [
  ["an object", { ru: "x" }],
  ["null", null],
  ["a number", 42],
  ["a text", "x"],
];

function get(data: unknown, path: Path): unknown {
  return path.reduce<unknown>((v, k) => (v as Record<string | number, unknown>)[k], data);
}

// The entry itself and every field under it (into nested records and the first entry of nested lists).
function fieldPaths(entry: unknown, base: Path, only?: string[]): Path[] {
  const out: Path[] = [];
  const walk = (v: unknown, p: Path) => {
    if (Array.isArray(v)) {
      if (v.length > 0) walk(v[0], [...p, 0]);
    } else if (v && typeof v === "object") {
      for (const k of Object.keys(v)) {
        out.push([...p, k]);
        walk((v as Data)[k], [...p, k]);
      }
    }
  };
  if (base.length > 0) out.push(base);
  walk(entry, base);
  return only ? out.filter((p) => only.includes(String(p[base.length]))) : out;
}

function spoil(data: unknown, path: Path, value: unknown): Data {
  const copy = structuredClone(data) as Data;
  const parent = get(copy, path.slice(0, -1)) as Record<string | number, unknown>;
  parent[path[path.length - 1]] = value;
  return copy;
}

// A sheet the player opens from a drawn row: any item or mob path of digits answers a good sheet.
function sheetFor(path: string): Data | null {
  if (/^\/api\/knowledge-base\/item\/\d+$/.test(path)) return itemSheet();
  if (/^\/api\/knowledge-base\/mob\/\d+$/.test(path)) return mobSheet();
  return null;
}

// The read's view drawn with the site giving these answers (a path: the site's reply; a command name: the
// back end's record; any other path: not found): its text, its rows without a name, what else it failed,
// and what React reported on the console.
async function drawn(read: SiteRead, answers: Record<string, unknown>): Promise<{ body: string; unnamed: number; failed: string | null; errors: string[] }> {
  const reply = (args: Record<string, unknown>) => {
    const p = String(args.path);
    const data = p in answers ? answers[p] : sheetFor(p);
    return data ? ok(data) : { status: 404, ok: false, error: "not found", data: null };
  };
  const commands = Object.fromEntries(Object.entries(answers).filter(([k]) => !k.startsWith("/")));
  installFakeShell({ ...commands, site_get: reply, site_auth_get: reply });
  resetSiteCache();
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  try {
    await read.mount();
    await act(() => settle(10));
    const nameIn = read.nameIn ?? ((e: Element) => e.textContent ?? "");
    const unnamed = read.names ? [...document.querySelectorAll(read.names)].filter((e) => !nameIn(e).trim()).length : 0;
    const body = document.body.textContent ?? "";
    const failed = read.check ? await read.check() : null;
    return { body, unnamed, failed, errors: errors.mock.calls.map(String) };
  } finally {
    errors.mockRestore();
    cleanup();
    document.body.innerHTML = "";
    localStorage.clear();
  }
}

beforeEach(() => setFormatLanguage("en"));
afterEach(() => resetSiteCache());

describe("every site read keeps its view drawing when one field has the wrong type", () => {
  it.each(reads)("%s", async (_name, read) => {
    const good = read.answers();
    const paths = fieldPaths(get(good[read.path], read.entry), read.entry, read.only);
    expect(paths.length).toBeGreaterThan(0);
    const failures: string[] = [];
    for (const path of paths) {
      for (const [label, value] of [...wrongValues, ...(read.alsoWrong ?? [])]) {
        try {
          const { body, unnamed, failed } = await drawn(read, { ...good, [read.path]: spoil(good[read.path], path, value) });
          const missing = read.shown.filter((s) => !body.includes(s));
          if (missing.length > 0 || unnamed > 0 || body.includes("[object") || failed) {
            failures.push(`${path.join(".")} as ${label}: missing [${missing.join(", ")}], ${unnamed} rows without a name${failed ? `, ${failed}` : ""}`);
          }
        } catch (e) {
          failures.push(`${path.join(".")} as ${label}: ${String(e).slice(0, 120)}`);
        }
      }
    }
    expect(failures).toEqual([]);
  });

  // The lists a view keys by the site's id, each with its first entry's name: when the second entry
  // repeats the first one's id, the first is drawn, the second skipped, and React meets no twin keys.
  it.each([
    ["bosses", "Моровой Змей"],
    ["Discord news", "First news"],
    ["Discord events", "Siege night"],
  ])("%s keep the first of two entries with one id", async (listName, first) => {
    const read = reads.find(([n]) => n === listName)![1];
    const good = read.answers();
    const list = read.entry.slice(0, -1);
    const twinned = spoil(good[read.path], [...list, 1, "id"], get(good[read.path], [...list, 0, "id"]));
    const { body, errors } = await drawn(read, { ...good, [read.path]: twinned });
    expect(body).toContain(first);
    for (const second of read.shown) expect(body).not.toContain(second);
    expect(errors.filter((e) => e.includes("same key"))).toEqual([]);
  });

  it("the account picker and the cabinet list the same accounts with the same characters", async () => {
    const character = (name: unknown, level: number) => ({ name, level, className: "Mage", online: false, noble: false });
    const siteAccounts = [
      { login: { ru: "x" }, characters: { ru: "x" } },
      { login: "hero", characters: [character("Арден", 70), character({ ru: "x" }, 71), character("Бриса", 72)] },
      { login: "second", characters: [character("Рыцарь", 60)] },
    ];
    // What the back end's mapper hands on for the same accounts: one record per element, a text of the
    // wrong type made empty, a list of the wrong type made empty.
    const handedOn = siteAccounts.map((a) => ({
      login: typeof a.login === "string" ? a.login : "",
      characters: (Array.isArray(a.characters) ? a.characters : []).map((c) => ({ ...c, name: typeof c.name === "string" ? c.name : "", className: undefined, class_name: c.className })),
    }));
    const reply = (args: Record<string, unknown>) =>
      args.path === "/api/launcher/cabinet" ? ok({ ...cabinet(), accounts: siteAccounts }) : { status: 404, ok: false, error: "not found", data: null };
    installFakeShell({ ...signedIn, me_overview: { ...overview(), accounts: handedOn }, site_get: reply, site_auth_get: reply });
    await pageWithPicker();

    const picker = [...document.querySelectorAll('[role="option"]')].map((o) => [o.querySelector(".account-option-label")?.textContent, o.querySelector(".account-option-side")?.textContent ?? ""]);
    expect(picker).toEqual([
      ["hero", "2 chars"],
      ["second", "1 chars"],
      ["Enter login in the game", ""],
    ]);
    expect(await manualChosen()).toBeNull();

    await act(async () => fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    await act(async () => fireEvent.click(document.querySelector<HTMLElement>('.nav-item[data-section="cabinet"]')!));
    await screen.findByText("Арден");
    const cabinetCards = [...document.querySelectorAll(".cab-card")].map((c) => [c.querySelector(".cab-login")?.textContent, `${c.querySelectorAll(".cab-char").length} chars`]);
    expect(cabinetCards).toEqual(picker.slice(0, -1));
  });

  // The site's configuration, read leaf by leaf: every leaf holds a value other than its default, and a
  // leaf of the wrong type must leave the page as if the site had not sent it.
  it("the site's UI configuration keeps a leaf's default when the leaf has the wrong type", async () => {
    const sent = () => ({
      tabs: { news: false, kb: false, bosses: true, discord: false, cabinet: false },
      cabinet: { accounts: false, bonuses: false, rankings: false, support: false, profile: false, sos: false, promo: false, passwordChange: false },
      notifications: { bosses: false, serverStatus: false, patchNotes: false, gameUpdates: false },
      discord: {
        inviteCode: "site-code",
        newsChannel: "news",
        presence: false,
        linkedRoles: false,
        guildTag: false,
        scheduledEvents: false,
        activity: false,
        invites: false,
        inviteRewardCoins: 25,
        guildTagRewardCoins: 10,
        appId: "1234",
      },
      banner: { enabled: true, level: "warn", text: { ru: "Рестарт", en: "Restart tonight", uk: "Перезапуск" }, url: "https://site.example/news" },
      minVersion: "0.16.0",
    });
    // What the page shows of a configuration: the sections of the side bar, the banner, and the
    // configuration the page acts on.
    const shown = async (config: unknown) => {
      installFakeShell({ site_get: (args: Record<string, unknown>) => (args.path === "/api/launcher/config" ? ok(config) : null) });
      let acted: unknown = null;
      const Probe = () => {
        const cfg = useRemoteConfig();
        acted = cfg;
        return (
          <>
            <SideNav section="home" onSelect={() => {}} show={shownSections(cfg.tabs)} aliveFavorites={0} />
            <Banner remote={cfg} appVersion="0.15.11" />
          </>
        );
      };
      try {
        render(
          <I18nProvider>
            <Probe />
          </I18nProvider>,
        );
        await act(() => settle(10));
        return { page: document.body.innerHTML, acted: JSON.stringify(acted) };
      } finally {
        cleanup();
        localStorage.clear();
      }
    };
    const good = sent();
    const failures: string[] = [];
    for (const path of fieldPaths(good, []).filter((p) => typeof get(good, p) !== "object")) {
      const unsent = structuredClone(good);
      delete (get(unsent, path.slice(0, -1)) as Data)[path[path.length - 1]];
      const expected = await shown(unsent);
      for (const [label, value] of wrongValues.filter(([, v]) => typeof v !== typeof get(good, path))) {
        const got = await shown(spoil(good, path, value));
        if (got.page !== expected.page || got.acted !== expected.acted) failures.push(`${path.join(".")} as ${label}`);
      }
    }
    expect(failures).toEqual([]);
    // The leaves the site did send are taken as sent.
    expect(JSON.parse((await shown(good)).acted)).toEqual(good);
  });

  it("site notifications hand on the good items when one item's field has the wrong type", async () => {
    const items = () => [
      { id: 1, title: "First", body: "one", personal: true },
      { id: 2, title: "Second", body: "two", personal: false },
    ];
    const failures: string[] = [];
    for (const path of fieldPaths(items()[0], [0])) {
      for (const [label, value] of wrongValues) {
        forgetHandedOnNotifications();
        const list = spoil({ items: items() }, ["items", ...path], value).items;
        installFakeShell({ site_auth_get: ok({ items: list, cursor: 5 }), site_auth_post: ok(null) });
        const got: string[] = [];
        const run = startSiteNotifications(`u-${path.join(".")}-${label}`, "en", (item) => got.push(item.title));
        await act(() => settle(10));
        run.stop();
        if (!got.includes("Second") || got.some((g) => typeof g !== "string")) failures.push(`${path.join(".")} as ${label}: ${got.join(",")}`);
      }
    }
    expect(failures).toEqual([]);
  });
});
