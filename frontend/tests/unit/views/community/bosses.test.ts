import { describe, expect, it } from "vitest";
import {
  bossStatus,
  filterBosses,
  groupBosses,
  initialBossTab,
  toggleFavorite,
  type BossInfo,
} from "../../../../src/site/bosses";

const boss = (id: number, extra: Partial<BossInfo> = {}): BossInfo => ({ id, n: `Boss${id}`, l: 50, t: "raid", ...extra });

describe("bossStatus", () => {
  const now = 1000;
  it.each([
    ["no state", undefined, "unknown"],
    ["null state", null, "unknown"],
    ["alive", { alive: true, from: 0, to: 0 }, "alive"],
    ["alive wins over a window", { alive: true, from: 900, to: 1100 }, "alive"],
    ["no window", { alive: false, from: 0, to: 0 }, "unknown"],
    ["window start missing", { alive: false, from: 0, to: 1100 }, "unknown"],
    ["window end missing", { alive: false, from: 900, to: 0 }, "unknown"],
    ["now exactly at the start", { alive: false, from: 1000, to: 1100 }, "window"],
    ["window end already passed", { alive: false, from: 500, to: 900 }, "window"],
    ["window opens later", { alive: false, from: 1001, to: 2000 }, "later"],
  ] as const)("%s", (_name, state, expected) => {
    expect(bossStatus(boss(1, { state: state as BossInfo["state"] }), now)).toBe(expected);
  });
});

describe("groupBosses", () => {
  it("sorts each group by its own key and keeps the site's order among equals", () => {
    const now = 1000;
    const list = [
      boss(1, { l: 70, state: { alive: true, from: 0, to: 0 } }),
      boss(2, { l: 60, state: { alive: true, from: 0, to: 0 } }),
      boss(3, { l: 70, state: { alive: true, from: 0, to: 0 } }),
      boss(4, { state: { alive: false, from: 900, to: 1500 } }),
      boss(5, { state: { alive: false, from: 100, to: 1200 } }),
      boss(6, { state: { alive: false, from: 3000, to: 4000 } }),
      boss(7, { state: { alive: false, from: 2000, to: 9000 } }),
      boss(8, { l: 80 }),
      boss(9, { l: 40, state: { alive: false, from: 0, to: 0 } }),
    ];
    const g = groupBosses(list, now);
    const ids = (bs: BossInfo[]) => bs.map((b) => b.id);
    expect(ids(g.alive)).toEqual([2, 1, 3]);
    expect(ids(g.window)).toEqual([5, 4]);
    expect(ids(g.later)).toEqual([7, 6]);
    expect(ids(g.unknown)).toEqual([9, 8]);
  });
});

describe("filterBosses", () => {
  const list = [
    boss(1, { n: "Моровой Змей", t: "grand", place: "Пепельные топи" }),
    boss(2, { n: "Хозяйка Теней", t: "raid" }),
    boss(3, { n: "Ледяной Страж", t: "grand", place: "Северный перевал" }),
  ];
  const ids = (bs: BossInfo[]) => bs.map((b) => b.id);

  it.each([
    ["favourites tab", "fav", "", ["Хозяйка Теней", "Нет такого"], [2]],
    ["epic tab", "epic", "", [], [1, 3]],
    ["all tab", "all", "", [], [1, 2, 3]],
    ["search by place in another letter case, whatever the tab", "fav", "  ПЕПЕЛЬНЫЕ ", [], [1]],
    ["search by name part finds non-epic bosses from the epic tab", "epic", "теней", [], [2]],
    ["blank search falls back to the tab", "epic", "   ", [], [1, 3]],
  ] as const)("%s", (_name, tab, search, fav, expected) => {
    expect(ids(filterBosses(list, tab, search, [...fav]))).toEqual(expected);
  });

  it("favourites that name no boss give an empty favourites tab", () => {
    expect(filterBosses(list, "fav", "", ["Призрак"])).toEqual([]);
  });
});

describe("favourites", () => {
  it("toggle removes a present name and appends a new one", () => {
    expect(toggleFavorite(["a", "b", "c"], "b")).toEqual(["a", "c"]);
    expect(toggleFavorite(["a"], "z")).toEqual(["a", "z"]);
  });
  it("the tracker starts on favourites only when there are some", () => {
    expect(initialBossTab([])).toBe("epic");
    expect(initialBossTab(["x"])).toBe("fav");
  });
});
