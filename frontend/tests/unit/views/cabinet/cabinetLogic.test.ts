import { describe, expect, it } from "vitest";
import { en, ru, uk } from "../../../../src/i18n/texts";
import { serviceErrorText, siteErrorText } from "../../../../src/views/cabinet/siteErrorText";
import { offeredCabinetTabs, shownCabinetTab } from "../../../../src/views/cabinet/cabinetTabs";
import { canActivatePromo, promoBody, servicesPath, unstuckPath } from "../../../../src/views/cabinet/cabinetCalls";
import { readCabinet, rankRows, readRankings } from "../../../../src/site/cabinetData";
import { makeDefaultRemoteConfig } from "../../../../src/remote/remoteConfig";

const texts = { ru, en, uk };

describe("siteErrorText", () => {
  const siteText = "Персонаж в игре";
  it.each([
    // lang, status, site error, what the player reads
    ["ru", 409, siteText, siteText],
    ["ru", 409, "", "Действие сейчас невозможно (например, персонаж в игре или код уже использован)"],
    ["ru", 500, null, "Ошибка на сервере, попробуйте позже"],
    ["en", 409, siteText, "Not possible right now (e.g. character is in game or code already used)"],
    ["uk", 409, siteText, "Дія зараз неможлива (наприклад, персонаж у грі або код уже використано)"],
    ["en", 401, siteText, "Sign in to the launcher again"],
    ["en", 403, null, "Not allowed or the feature is off"],
    ["uk", 404, null, "Не знайдено"],
    ["en", 429, null, "Too often, wait a minute"],
    ["en", 503, null, "Server error, try again later"],
    ["en", 200, null, "Invalid request"],
    ["uk", 400, siteText, "Некоректний запит"],
    ["en", 418, null, "Invalid request"],
  ] as const)("%s, status %i, site text %j", (lang, status, error, expected) => {
    expect(siteErrorText(lang, texts[lang], { status, error })).toBe(expected);
  });

  it("lets the service codes win over the status, and falls back to the site rule", () => {
    const cases: [string | null, string][] = [
      ["TITLE_INVALID", "Title not allowed: up to 16 characters, no special symbols."],
      ["ONLINE", "The character is in game — log out and try again."],
      ["UNAVAILABLE", "The game server is unavailable, try later."],
      ["NOT_CONFIGURED", "The game server is unavailable, try later."],
      ["SOMETHING", "Not possible right now (e.g. character is in game or code already used)"],
      [null, "Not possible right now (e.g. character is in game or code already used)"],
    ];
    for (const [code, want] of cases) expect(serviceErrorText("en", en, { status: 409, error: "x", code })).toBe(want);
    expect(serviceErrorText("ru", ru, { status: 409, error: "занято", code: "OTHER" })).toBe("занято");
  });
});

describe("cabinet tab choice", () => {
  const cfg = (off: string[]) => {
    const c = makeDefaultRemoteConfig();
    for (const k of off) (c.cabinet as Record<string, boolean>)[k] = false;
    return c;
  };
  it.each([
    [[], "rankings", "rankings", 5],
    [["rankings"], "rankings", "accounts", 4],
    [["accounts", "rankings"], "rankings", "bonuses", 3],
    [["accounts", "bonuses", "rankings", "support", "profile"], "profile", "accounts", 0],
    [["accounts"], "accounts", "bonuses", 4],
  ])("with %j off and %s chosen, %s shows", (off, chosen, shown, count) => {
    const offered = offeredCabinetTabs(cfg(off));
    expect(offered).toHaveLength(count);
    expect(shownCabinetTab(chosen as never, offered)).toBe(shown);
  });

  it("keeps the fixed order and counts only true as on", () => {
    const c = makeDefaultRemoteConfig();
    (c.cabinet as Record<string, unknown>).bonuses = "false";
    expect(offeredCabinetTabs(c)).toEqual(["accounts", "rankings", "support", "profile"]);
  });
});

describe("promo and character requests", () => {
  it.each([
    [" ab12 ", "testuser", "Hero1", { code: "AB12", targetAccount: "testuser", targetCharName: "Hero1" }],
    ["AB12", "testuser", "", { code: "AB12", targetAccount: "testuser" }],
    ["AB12", "", "", { code: "AB12" }],
  ])("code %j to %j / %j", (code, account, char, body) => {
    expect(promoBody(code.toUpperCase(), account, char)).toStrictEqual(body);
  });

  it("needs two characters after trimming and no activation running", () => {
    expect([canActivatePromo("A", false), canActivatePromo("  A  ", false), canActivatePromo(" AB ", false), canActivatePromo("AB", true)]).toEqual([
      false,
      false,
      true,
      false,
    ]);
  });

  it("encodes the character name as one segment and keeps the login as it is", () => {
    expect(servicesPath("Рыцарь")).toBe("/api/launcher/characters/%D0%A0%D1%8B%D1%86%D0%B0%D1%80%D1%8C/services");
    expect(servicesPath("a_b c/d")).toBe("/api/launcher/characters/a_b%20c%2Fd/services");
    expect(unstuckPath("Test_1")).toBe("/api/launcher/game-accounts/Test_1/unstuck");
  });
});

describe("site records", () => {
  it("reads a mistyped cabinet reply as empty values instead of failing", () => {
    const c = readCabinet({ user: null, coins: "12", accounts: [{ login: 5, characters: "x" }], tickets: [{ id: 3, subject: "Lost", open: 1 }] });
    expect(c.user).toEqual({ name: null, email: null, group: "", createdAt: "" });
    expect(c.coins).toBe(0);
    expect(c.accounts).toEqual([]);
    expect(c.tickets).toEqual([{ id: 3, subject: "Lost", status: "", open: false, answered: false }]);
    expect(readCabinet(null).accounts).toEqual([]);
  });

  it("draws every rankings board in its own columns", () => {
    const data = readRankings({
      pvp: [{ rank: 1, name: "A", className: "Mage", level: 80, pvp: 12 }],
      clans: [{ rank: 2, name: "Wolves", level: 5, membersCount: 30, reputation: 12345 }],
      olympiad: [{ rank: 3, charName: "B", className: "Archer", points: 77 }],
      castles: [{ name: "Aden", ownerClan: "Wolves" }, { name: "Giran", ownerClan: null }],
    });
    expect(rankRows(data, "pvp", "lvl", "-")).toEqual([{ place: "1", name: "A", detail: "Mage · 80", value: "12" }]);
    expect(rankRows(data, "clans", "lvl", "-")).toEqual([
      { place: "2", name: "Wolves", detail: "lvl 5 · 30", value: "12\u00a0345" },
    ]);
    expect(rankRows(data, "olympiad", "lvl", "-")[0]).toEqual({ place: "3", name: "B", detail: "Archer", value: "77" });
    expect(rankRows(data, "castles", "lvl", "no owner")).toEqual([
      { place: "1", name: "Aden", detail: "Wolves", value: "" },
      { place: "2", name: "Giran", detail: "no owner", value: "" },
    ]);
    expect(rankRows(data, "pk", "lvl", "-")).toEqual([]);
  });
});
