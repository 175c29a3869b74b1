// Every site read the page makes, run with each field of one entry in turn replaced by a value of the
// wrong type: the view must still draw the good entries beside it, and never a raw object.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setFormatLanguage } from "../../../src/i18n/format";
import { en as t } from "../../../src/i18n/texts";
import { mergeRemote } from "../../../src/remote/remoteConfig";
import { resetSiteCache } from "../../../src/site/siteCache";
import { startSiteNotifications, forgetHandedOnNotifications } from "../../../src/state/launcher/siteNotifications";
import { Cabinet } from "../../../src/views/cabinet/Cabinet";
import { CabinetRankings } from "../../../src/views/cabinet/CabinetRankings";
import { BossTracker } from "../../../src/views/community/BossTracker";
import { DiscordPanel } from "../../../src/views/community/DiscordPanel";
import { ItemSheet, MobSheet } from "../../../src/views/support/KbSheets";
import { KnowledgeBase } from "../../../src/views/support/KnowledgeBase";
import { LevelingSpots } from "../../../src/views/support/LevelingSpots";
import { installFakeShell, settle } from "../fakeShell";

vi.setConfig({ testTimeout: 120_000 });

type Data = Record<string, unknown>;
type Path = (string | number)[];

interface SiteRead {
  // The site path whose answer is spoiled; every other path answers its good record.
  path: string;
  // Where the spoiled entry sits in that answer: a list's first entry, or the record itself when empty.
  entry: Path;
  // For a whole answer: the fields spoiled, where its lists have rows of their own.
  only?: string[];
  answers: () => Record<string, Data>;
  // What the view must still show: the entry beside the spoiled one, or the view around a spoiled record.
  shown: string[];
  // The element naming each drawn row: an entry is drawn whole or skipped, never as a row without a name.
  names?: string;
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
  tickets: [{ id: 7, subject: "Lost item", status: "IN_PROGRESS", open: true, answered: true }],
  modules: { warehouse: true, exchange: false, unstuck: true },
});
const invite = () => ({ url: "https://discord.gg/mine", invited: 3, rewarded: 1 });
const rankings = () => ({
  pvp: [
    { rank: 1, name: "Arden", className: "Mage", level: 80, pvp: 12 },
    { rank: 2, name: "Brisa", className: "Archer", level: 78, pvp: 9 },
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

const communityCfg = mergeRemote({ discord: { invites: true } });
const cabinetProps = { apiBase: null, cfg: mergeRemote({}), loggedIn: true, onLogin: () => {}, onAddAccount: () => {}, onBugReport: () => {} };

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
  ["rankings", { path: "/api/launcher/rankings", entry: ["pvp", 0], answers: () => ({ "/api/launcher/rankings": rankings() }), shown: ["Brisa"], names: ".rank-name", mount: () => void render(<CabinetRankings site={null} />) }],
  ["item sheet", { path: "/api/knowledge-base/item/5", entry: ["drops", 0], answers: () => ({ "/api/knowledge-base/item/5": itemSheet() }), shown: ["Болотный дух"], names: ".kb-row-name", mount: () => void render(<ItemSheet id={5} apiBase={null} onOpenMob={() => {}} />) }],
  ["mob sheet", { path: "/api/knowledge-base/mob/6", entry: ["groups", 0, "items", 0], answers: () => ({ "/api/knowledge-base/mob/6": mobSheet() }), shown: ["Шкура тролля"], names: ".kb-row-name", mount: () => void render(<MobSheet id={6} apiBase={null} onOpenItem={() => {}} />) }],
  ["leveling places", { path: "/api/knowledge-base/leveling", entry: ["places", 0], answers: () => ({ "/api/knowledge-base/leveling": places() }), shown: ["Старый карьер"], names: ".cab-grow", mount: () => void render(<LevelingSpots apiBase={null} />) }],
  [
    "knowledge-base search",
    {
      path: "/api/knowledge-base",
      entry: ["items", 0],
      answers: () => ({ "/api/knowledge-base": search(), "/api/knowledge-base/mobs": { mobs: [] } }),
      shown: ["Клинок тени"],
      names: ".kb-row-name",
      mount: async () => {
        render(<KnowledgeBase apiBase={null} onSelectTab={() => {}} />);
        fireEvent.change(screen.getByRole("searchbox", { name: t.kbSearch }), { target: { value: "Клинок" } });
        await act(() => new Promise((r) => setTimeout(r, 400)));
      },
    },
  ],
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

function spoil(data: Data, path: Path, value: unknown): Data {
  const copy = structuredClone(data);
  const parent = get(copy, path.slice(0, -1)) as Record<string | number, unknown>;
  parent[path[path.length - 1]] = value;
  return copy;
}

// The read's view drawn with the site giving these answers (any other path: not found): its text, its rows
// without a name, and what React reported on the console.
async function drawn(read: SiteRead, answers: Record<string, Data>): Promise<{ body: string; unnamed: number; errors: string[] }> {
  const reply = (args: Record<string, unknown>) => {
    const p = String(args.path);
    return p in answers ? ok(answers[p]) : { status: 404, ok: false, error: "not found", data: null };
  };
  installFakeShell({ site_get: reply, site_auth_get: reply });
  resetSiteCache();
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  try {
    await read.mount();
    await act(() => settle(10));
    const unnamed = read.names ? [...document.querySelectorAll(read.names)].filter((e) => !e.textContent?.trim()).length : 0;
    return { body: document.body.textContent ?? "", unnamed, errors: errors.mock.calls.map(String) };
  } finally {
    errors.mockRestore();
    document.body.innerHTML = "";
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
      for (const [label, value] of wrongValues) {
        try {
          const { body, unnamed } = await drawn(read, { ...good, [read.path]: spoil(good[read.path], path, value) });
          const missing = read.shown.filter((s) => !body.includes(s));
          if (missing.length > 0 || unnamed > 0 || body.includes("[object")) {
            failures.push(`${path.join(".")} as ${label}: missing [${missing.join(", ")}], ${unnamed} rows without a name`);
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
