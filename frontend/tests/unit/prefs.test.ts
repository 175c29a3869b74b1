import { afterEach, describe, expect, it, vi } from "vitest";
import { onPrefsChange, prefs, readPref, writePref } from "../../src/prefs/prefs";

afterEach(() => vi.restoreAllMocks());

function reducedMotion(on: boolean) {
  window.matchMedia = ((q: string) => ({ matches: on && q.includes("reduce"), media: q })) as unknown as typeof window.matchMedia;
}

describe("motion", () => {
  it.each([
    [{}, false, "full"],
    [{}, true, "off"],
    [{ "vy.ui.calm.v1": "true" }, false, "off"],
    [{ "vy.ui.calm.v1": "false" }, true, "full"],
    [{ "vy.ui.motion.v1": '"lite"', "vy.ui.calm.v1": "true" }, false, "lite"],
    [{ "vy.ui.motion.v1": '"fast"' }, false, "full"],
    [{ "vy.ui.motion.v1": "lite" }, true, "off"],
  ])("stored %j, reduced motion %s → %s", (stored, reduce, motion) => {
    reducedMotion(reduce);
    for (const [k, v] of Object.entries(stored)) window.localStorage.setItem(k, v);
    expect(prefs.motion()).toBe(motion);
  });

  it("setMotion writes only the new key", () => {
    prefs.setMotion("off");
    expect(window.localStorage.getItem("vy.ui.motion.v1")).toBe('"off"');
    expect(window.localStorage.getItem("vy.ui.calm.v1")).toBeNull();
  });
});

describe("push", () => {
  it.each([
    [null, true],
    ["true", true],
    ["0", true],
    ['"false"', true],
    ["false", false],
  ])("stored %s → %s", (stored, on) => {
    if (stored != null) window.localStorage.setItem("vellmora_push_enabled", stored);
    expect(prefs.push()).toBe(on);
  });

  it("is on when the storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(prefs.push()).toBe(true);
    expect(prefs.presence()).toBe(true);
    expect(prefs.favorites()).toEqual([]);
  });
});

describe("readPref and writePref", () => {
  it("gives the default for absent or unparsable values", () => {
    expect(readPref("k", 7)).toBe(7);
    window.localStorage.setItem("k", "{oops");
    expect(readPref("k", 7)).toBe(7);
    window.localStorage.setItem("k", "[1,2]");
    expect(readPref("k", 7)).toEqual([1, 2]);
  });

  it("announces every write with its key, also when the write fails", () => {
    const keys: string[] = [];
    const off = onPrefsChange((k) => keys.push(k));
    prefs.setFavorites(["Моровой Змей"]);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    writePref("vy.bosses.notify.v1", true);
    off();
    prefs.setPresence(false);
    expect(keys).toEqual(["vy.bosses.favorites.v1", "vy.bosses.notify.v1"]);
  });

  it("keeps per-user values under the user's id; the notification cursor is stored silently", () => {
    const keys: string[] = [];
    const off = onPrefsChange((k) => keys.push(k));
    prefs.setPlayAccount("u1", "buffer_pp");
    prefs.setGameNotifySince("u1", 42);
    off();
    expect(keys).toEqual(["vy.play.account.v1:u1"]);
    expect(prefs.playAccount("u1")).toBe("buffer_pp");
    expect(prefs.playAccount("u2")).toBe("");
    expect(prefs.gameNotifySince("u1")).toBe(42);
    expect(window.localStorage.getItem("vy.game.notify.since.v1:u1")).toBe("42");
  });

  it("defaults of the boolean preferences", () => {
    expect([prefs.bossNotify(), prefs.presence(), prefs.gameNotify()]).toEqual([false, true, true]);
    prefs.setGameNotify(false);
    prefs.setBossNotify(true);
    expect([prefs.bossNotify(), prefs.gameNotify()]).toEqual([true, false]);
  });
});
