import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  formatChance,
  gradeLabel,
  levelFromInput,
  lootName,
  readItemSheet,
  readItems,
  readMobSheet,
  readMobs,
  readStoredLevel,
  sheetPath,
} from "../../../../src/views/support/kbData";
import { createKbSearch, emptySearch, searchBody, type KbSearchState } from "../../../../src/views/support/kbSearch";
import type { SiteResponse } from "../../../../src/bridge/records";

describe("formatChance", () => {
  it.each([
    [17, "17%"],
    [10, "10%"],
    [9.96, "10.0%"],
    [3.06, "3.1%"],
    [1, "1.0%"],
    [0.5, "0.50%"],
    [0.1, "0.10%"],
    [0.05, "0.050%"],
    [0.0004, "0.000%"],
  ])("%f gives %s", (c, s) => expect(formatChance(c)).toBe(s));
});

describe("sheet lists", () => {
  it("keeps the best chance per monster, highest first, at most six", () => {
    const drops = [
      { id: 1, n: "Orc", l: 10, chance: 5 },
      { id: 1, n: "Orc", l: 10, chance: 20 },
      ...[1, 2, 3, 4, 5, 6].map((i) => ({ id: 10 + i, n: `M${i}`, l: i, chance: i })),
    ];
    const sheet = readItemSheet({ item: { n: "Blade", g: "none" }, drops, spoils: null });
    expect(sheet.drops.map((d) => `${d.n}:${d.chance}`)).toEqual(["Orc:20", "M6:6", "M5:5", "M4:4", "M3:3", "M2:2"]);
    expect(sheet.spoils).toEqual([]);
    expect(gradeLabel(sheet.item.g)).toBe("");
    expect(gradeLabel("s80")).toBe("S80");
  });

  it("joins the drop groups of a monster, highest first, eight drops and six spoils", () => {
    const loot = (n: number) => ({ id: n, n: `I${n}`, ic: "", chance: n });
    const sheet = readMobSheet({
      mob: { n: "Orc", l: 40, loc: ["Swamp", "Hill"], hp: 3120 },
      groups: [{ items: [1, 2, 3, 4, 5].map(loot) }, { items: [6, 7, 8, 9, 10].map(loot) }],
      spoils: [1, 2, 3, 4, 5, 6, 7].map(loot),
    });
    expect(sheet.drops.map((d) => d.id)).toEqual([10, 9, 8, 7, 6, 5, 4, 3]);
    expect(sheet.spoils.map((d) => d.id)).toEqual([7, 6, 5, 4, 3, 2]);
    expect(sheet.mob).toMatchObject({ place: "Swamp", hp: 3120, xp: null, sp: null });
  });

  it.each([
    [1, 1, "Arrow"],
    [2, 5, "Arrow ×2–5"],
    [null, 5, "Arrow"],
    [1, null, "Arrow"],
  ])("min %j max %j: %s", (min, max, name) => {
    expect(lootName({ id: 1, n: "Arrow", ic: "", chance: 1, min, max })).toBe(name);
  });

  it("builds sheet paths only from non-negative integers of up to ten digits", () => {
    expect(sheetPath("item", 17)).toBe("/api/knowledge-base/item/17");
    expect(sheetPath("mob", 0)).toBe("/api/knowledge-base/mob/0");
    for (const bad of [-1, 1.5, NaN, 12345678901, "17", null]) expect(sheetPath("item", bad)).toBeNull();
  });
});

describe("level", () => {
  it.each([
    ["", 1],
    ["0", 1],
    ["abc", 1],
    ["90", 85],
    ["-3", 1],
    ["42", 42],
  ])("typed %j gives %i", (raw, level) => expect(levelFromInput(raw)).toBe(level));

  it.each([
    [null, 20],
    ["0", 20],
    ["x", 20],
    ["33", 33],
    ["200", 85],
  ])("stored %j reads as %i", (stored, level) => {
    if (stored !== null) localStorage.setItem("vy.kb.level.v1", stored);
    expect(readStoredLevel()).toBe(level);
  });
});

describe("knowledge-base search", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  type Pending = { path: string; q: string; resolve: (r: SiteResponse<unknown>) => void; reject: (e: unknown) => void };

  function harness() {
    const pending: Pending[] = [];
    let state: KbSearchState = emptySearch;
    const search = createKbSearch(
      (path, query) => new Promise((resolve, reject) => pending.push({ path, q: query.q, resolve, reject })),
      (next) => (state = next(state)),
    );
    return { pending, search, get state() { return state; } };
  }
  const okItems = (n: string) => ({ status: 200, ok: true, error: null, data: { items: [{ id: 1, n, g: "", ic: "" }] } });
  const okMobs = (n: string) => ({ status: 200, ok: true, error: null, data: { mobs: [{ id: 2, n, l: 3 }] } });
  const notOk = { status: 500, ok: false, error: null, data: null };

  it("sends one pair of searches 300 ms after the last change of fast typing", async () => {
    const h = harness();
    for (const prefix of ["d", "dr", "dra", "drag", "drago", "dragon"]) {
      h.search.setText(prefix);
      vi.advanceTimersByTime(100);
    }
    expect(h.pending).toHaveLength(0);
    vi.advanceTimersByTime(199);
    expect(h.pending).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(h.pending.map((p) => [p.path, p.q])).toEqual([
      ["/api/knowledge-base", "dragon"],
      ["/api/knowledge-base/mobs", "dragon"],
    ]);
    expect(searchBody(h.state)).toBe("loading");
    h.pending[0].resolve(okItems("Dragon Blade"));
    h.pending[1].resolve(okMobs("Dragon"));
    await vi.runAllTimersAsync();
    expect(h.state).toMatchObject({ loading: false, failed: false, items: [{ n: "Dragon Blade" }], mobs: [{ n: "Dragon" }] });
  });

  it("sends nothing for one character or blanks, and clears the lists", async () => {
    const h = harness();
    h.search.setText("sword");
    vi.advanceTimersByTime(300);
    h.pending.forEach((p, i) => p.resolve(i ? okMobs("m") : okItems("i")));
    await vi.runAllTimersAsync();
    for (const text of ["s", "     ", " a "]) h.search.setText(text);
    vi.advanceTimersByTime(1000);
    expect(h.pending).toHaveLength(2);
    expect(h.state).toEqual(emptySearch);
  });

  it("drops the answers of an older search that arrive after a newer one", async () => {
    const h = harness();
    h.search.setText("old");
    vi.advanceTimersByTime(300);
    h.search.setText("new");
    vi.advanceTimersByTime(300);
    const [oldItems, oldMobs, newItems, newMobs] = h.pending;
    newItems.resolve(okItems("New"));
    newMobs.resolve(okMobs("NewMob"));
    await vi.runAllTimersAsync();
    oldItems.resolve(okItems("Old"));
    oldMobs.reject("запрос не разрешён: /api/knowledge-base/mobs");
    await vi.runAllTimersAsync();
    expect(h.state).toMatchObject({ loading: false, failed: false, items: [{ n: "New" }], mobs: [{ n: "NewMob" }] });
  });

  it("empties the column of an answer that is not ok, and fails when both are not ok or a call is refused", async () => {
    const h = harness();
    h.search.setText("abc");
    vi.advanceTimersByTime(300);
    h.pending[0].resolve(notOk);
    h.pending[1].resolve(okMobs("Orc"));
    await vi.runAllTimersAsync();
    expect(h.state).toMatchObject({ failed: false, items: [], mobs: [{ n: "Orc" }] });
    expect(searchBody(h.state)).toBe("results");

    h.search.setText("abcd");
    vi.advanceTimersByTime(300);
    // While the next search runs, the previous results stay.
    expect(searchBody(h.state)).toBe("results");
    h.pending[2].resolve(notOk);
    h.pending[3].resolve(notOk);
    await vi.runAllTimersAsync();
    expect(searchBody(h.state)).toBe("failed");

    h.search.setText("x".repeat(101));
    vi.advanceTimersByTime(300);
    h.pending[4].reject("запрос не разрешён: /api/knowledge-base");
    h.pending[5].resolve(okMobs("Orc"));
    await vi.runAllTimersAsync();
    expect(h.state).toMatchObject({ loading: false, failed: true });
  });

  it("says nothing found only when both known lists are empty", async () => {
    const h = harness();
    h.search.setText("zzz");
    vi.advanceTimersByTime(300);
    h.pending[0].resolve({ status: 200, ok: true, error: null, data: { items: [] } });
    h.pending[1].resolve({ status: 200, ok: true, error: null, data: {} });
    await vi.runAllTimersAsync();
    expect(searchBody(h.state)).toBe("nothing");
  });
});

describe("site ids", () => {
  // Each list of rows the player can open, with its rows' ids: only the ids a sheet opens by are drawn.
  const lists: [string, (rows: Record<string, unknown>[]) => { id: number }[]][] = [
    ["search items", (rows) => readItems({ items: rows })],
    ["search monsters", (rows) => readMobs({ mobs: rows })],
    ["an item's sources", (rows) => readItemSheet({ drops: rows }).drops],
    ["an item's spoil", (rows) => readItemSheet({ spoils: rows }).spoils],
    ["a monster's drop", (rows) => readMobSheet({ groups: [{ items: rows }] }).drops],
    ["a monster's spoil", (rows) => readMobSheet({ spoils: rows }).spoils],
  ];
  it.each(lists)("%s skip a row whose id opens no sheet", (_name, read) => {
    const ids: unknown[] = ["17", undefined, -1, 1.5, 2 ** 53, 12345678901, 0, 17];
    const rows = ids.map((id, i) => ({ id, n: `Row ${i}`, chance: 1 }));
    expect(read(rows).map((r) => r.id)).toEqual([0, 17]);
  });
});
