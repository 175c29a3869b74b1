import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { prefs } from "../../../../src/prefs/prefs";
import { resetSiteCache } from "../../../../src/site/siteCache";
import {
  bossAlerts,
  countAliveFavorites,
  useFavoriteBossAlerts,
  type BossStatusMap,
} from "../../../../src/state/launcher/bossAlerts";
import type { BossState } from "../../../../src/site/bosses";
import { installFakeShell, settle } from "../../fakeShell";

// Rendering under jsdom is slow on a busy machine; this is a limit, not a measure.
vi.setConfig({ testTimeout: 30_000 });

const map = (entries: Record<string, string>) => new Map(Object.entries(entries)) as BossStatusMap;

describe("bossAlerts", () => {
  it.each([
    ["unknown to alive", "unknown", "alive", [{ name: "A", kind: "alive" }]],
    ["window to alive", "window", "alive", [{ name: "A", kind: "alive" }]],
    ["later to alive", "later", "alive", [{ name: "A", kind: "alive" }]],
    ["later to window", "later", "window", [{ name: "A", kind: "window" }]],
    ["unknown to window", "unknown", "window", []],
    ["alive to window", "alive", "window", []],
    ["unchanged alive", "alive", "alive", []],
    ["window to later", "window", "later", []],
  ])("%s", (_name, before, after, expected) => {
    expect(bossAlerts(map({ A: before }), map({ A: after }), ["A"], true)).toEqual(expected);
  });

  it("reports nothing on the first data, with alerts off, for non-favourites or for new names", () => {
    expect(bossAlerts(null, map({ A: "alive" }), ["A"], true)).toEqual([]);
    expect(bossAlerts(map({ A: "later" }), map({ A: "alive" }), ["A"], false)).toEqual([]);
    expect(bossAlerts(map({ A: "later", B: "later" }), map({ A: "alive", B: "alive" }), ["B"], true)).toEqual([
      { name: "B", kind: "alive" },
    ]);
    expect(bossAlerts(map({}), map({ A: "alive" }), ["A"], true)).toEqual([]);
  });

  it("counts alive favourites only", () => {
    const data = {
      live: true,
      bosses: [
        { id: 1, n: "A", l: 1, t: "raid", state: { alive: true, from: 0, to: 0 } },
        { id: 2, n: "B", l: 1, t: "raid", state: { alive: true, from: 0, to: 0 } },
        { id: 3, n: "C", l: 1, t: "raid", state: { alive: false, from: 1, to: 2 } },
      ],
    };
    expect(countAliveFavorites(data, ["A", "C", "Z"])).toBe(1);
    expect(countAliveFavorites(null, ["A"])).toBe(0);
  });
});

describe("useFavoriteBossAlerts", () => {
  afterEach(() => {
    vi.useRealTimers();
    resetSiteCache();
  });

  it("polls the bosses while watched, stays silent on the first data and alerts on a change", async () => {
    vi.useFakeTimers({ now: 1_000_000_000 });
    const t = 1_000_000;
    let state: BossState = { alive: false, from: t + 5000, to: t + 9000 };
    const shell = installFakeShell({
      site_get: () => ({ status: 200, ok: true, error: null, data: { live: true, bosses: [{ id: 1, n: "Змей", l: 80, t: "grand", state }] } }),
    });
    const onAlert = vi.fn();

    // Neither alerts nor favourites: the boss list is not read at all.
    renderHook(() => useFavoriteBossAlerts(onAlert));
    await act(() => settle());
    expect(shell.callsOf("site_get")).toHaveLength(0);

    act(() => prefs.setFavorites(["Змей"]));
    await act(() => settle());
    expect(shell.callsOf("site_get")).toEqual([{ path: "/api/knowledge-base/bosses", query: [] }]);
    expect(onAlert).not.toHaveBeenCalled();

    // The window opens while the alerts are still off: the map follows, nothing is raised.
    state = { alive: false, from: t - 10, to: t + 9000 };
    await act(async () => {
      vi.advanceTimersByTime(60_000);
      await settle();
    });
    expect(onAlert).not.toHaveBeenCalled();

    act(() => prefs.setBossNotify(true));
    state = { alive: true, from: 0, to: 0 };
    await act(async () => {
      vi.advanceTimersByTime(60_000);
      await settle();
    });
    expect(onAlert).toHaveBeenCalledTimes(1);
    expect(onAlert).toHaveBeenCalledWith({ name: "Змей", kind: "alive" });
  });

  it("gives the alive-favourites count for the badge", async () => {
    installFakeShell({
      site_get: { status: 200, ok: true, error: null, data: { live: true, bosses: [{ id: 1, n: "Змей", l: 80, t: "grand", state: { alive: true, from: 0, to: 0 } }] } },
    });
    prefs.setFavorites(["Змей"]);
    const { result } = renderHook(() => useFavoriteBossAlerts(() => {}));
    await act(() => settle());
    expect(result.current.aliveFavorites).toBe(1);
  });
});
