import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import {
  bannerText,
  deepMerge,
  isVersionBelow,
  makeDefaultRemoteConfig,
  mergeRemote,
  remoteConfigKey,
  useRemoteConfig,
  type RemoteUiConfig,
} from "../../src/remote/remoteConfig";
import { installFakeShell, settle } from "./fakeShell";

describe("deepMerge", () => {
  it("merges objects field by field and takes a leaf only in the type of its default", () => {
    const base = { a: { x: 1, y: 2 }, flag: true, on: true, label: "x" };
    expect(deepMerge(base, { a: { y: 3, x: "4" }, flag: "false", on: false, label: 5, extra: [2] })).toEqual({
      a: { x: 1, y: 3 },
      flag: true,
      on: false,
      label: "x",
    });
    expect(base).toEqual({ a: { x: 1, y: 2 }, flag: true, on: true, label: "x" });
  });

  it("keeps the default object when a scalar or array is sent in its place", () => {
    const base = { tabs: { news: true } };
    expect(deepMerge(base, { tabs: true })).toEqual(base);
    expect(deepMerge(base, { tabs: [false] })).toEqual(base);
    expect(deepMerge(base, null)).toBe(base);
    expect(deepMerge(base, [1, 2])).toBe(base);
    expect(deepMerge(base, "x")).toBe(base);
  });

  it("skips __proto__, constructor and prototype at every depth", () => {
    const hostile = JSON.parse(
      '{"__proto__": {"polluted": true}, "constructor": {"prototype": {"polluted": true}}, "prototype": 1,' +
        ' "tabs": {"__proto__": {"polluted": true}, "news": false}}',
    );
    const merged = deepMerge(makeDefaultRemoteConfig(), hostile) as unknown as Record<string, unknown>;
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
    expect(Object.prototype.hasOwnProperty.call(merged, "constructor")).toBe(false);
    expect(Object.prototype.hasOwnProperty.call(merged, "prototype")).toBe(false);
    expect((merged.tabs as Record<string, unknown>).polluted).toBeUndefined();
    expect((merged.tabs as Record<string, unknown>).news).toBe(false);
  });
});

describe("remote configuration fields", () => {
  it("a tabs object with only news false hides the updates section and keeps the other defaults", () => {
    const merged = mergeRemote({ tabs: { news: false } });
    expect(merged.tabs).toEqual({ news: false, kb: true, bosses: true, discord: true, cabinet: true });
    expect(merged.cabinet).toEqual(makeDefaultRemoteConfig().cabinet);
  });

  it("null minVersion keeps the empty default and shows no banner", () => {
    expect(mergeRemote({ minVersion: null }).minVersion).toBe("");
  });

  it("banner text falls back to Russian and then to nothing", () => {
    const cfg = mergeRemote({ banner: { text: { ru: "Рестарт в 20:00", en: "" } } });
    expect(bannerText(cfg, "en")).toBe("Рестарт в 20:00");
    expect(bannerText(cfg, "uk")).toBe("Рестарт в 20:00");
    expect(bannerText(makeDefaultRemoteConfig(), "en")).toBe("");
  });
});

describe("isVersionBelow", () => {
  it.each([
    ["0.15.11", "0.15.12", true],
    ["0.15.12", "0.15.11", false],
    ["0.15", "0.15.0", false],
    ["1.2.3.4", "1.2.3.5", false],
    ["0.16.x", "0.16.1", false],
    ["0.15.x", "0.16.0", true],
    ["0.9.0", "0.10.0", true],
    ["0.15.11", "0.15.11", false],
    ["x.1.1", "0.1.1", false],
  ])("%s below %s: %s", (a, b, below) => {
    expect(isVersionBelow(a, b)).toBe(below);
  });
});

function Show({ onValue }: { onValue: (c: RemoteUiConfig) => void }) {
  onValue(useRemoteConfig());
  return null;
}

describe("useRemoteConfig", () => {
  it("starts from the cached value, then merges the site's answer from the defaults and caches it", async () => {
    window.localStorage.setItem(remoteConfigKey, JSON.stringify({ tabs: { news: false }, minVersion: "9.0.0" }));
    const shell = installFakeShell({ site_get: { status: 200, ok: true, data: { tabs: { kb: false } }, error: null, code: null } });
    const seen: RemoteUiConfig[] = [];
    render(<Show onValue={(c) => seen.push(c)} />);
    expect(seen[0].tabs.news).toBe(false);
    expect(seen[0].minVersion).toBe("9.0.0");
    await act(settle);
    expect(shell.callsOf("site_get")).toEqual([{ path: "/api/launcher/config", query: [] }]);
    const last = seen[seen.length - 1];
    // A field the site no longer sends is back at its default.
    expect(last.tabs.news).toBe(true);
    expect(last.tabs.kb).toBe(false);
    expect(last.minVersion).toBe("");
    expect(JSON.parse(window.localStorage.getItem(remoteConfigKey)!)).toEqual(last);
  });

  it.each([
    ["a failed answer", { status: 503, ok: false, data: { tabs: { news: false } }, error: "down", code: null }],
    ["an answer without data", { status: 200, ok: true, data: null, error: null, code: null }],
    ["a rejected call", new Error("недоверенный")],
  ])("%s keeps the current value", async (_name, answer) => {
    window.localStorage.setItem(remoteConfigKey, "not json");
    installFakeShell({ site_get: answer });
    const seen: RemoteUiConfig[] = [];
    render(<Show onValue={(c) => seen.push(c)} />);
    await act(settle);
    expect(seen[seen.length - 1]).toEqual(makeDefaultRemoteConfig());
    expect(window.localStorage.getItem(remoteConfigKey)).toBe("not json");
  });

  it("ignores an answer that arrives after unmounting", async () => {
    let answer: (v: unknown) => void = () => {};
    installFakeShell({ site_get: () => new Promise((r) => (answer = r)) });
    const view = render(<Show onValue={() => {}} />);
    view.unmount();
    answer({ status: 200, ok: true, data: { tabs: { news: false } }, error: null });
    await settle();
    expect(window.localStorage.getItem(remoteConfigKey)).toBeNull();
  });
});
