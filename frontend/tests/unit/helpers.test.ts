import { afterEach, describe, expect, it, vi } from "vitest";
import { emitBus, onBus } from "../../src/lib/bus";
import { onFocusRefresh } from "../../src/lib/focusRefresh";
import { itemIconUrl } from "../../src/lib/itemIcon";

afterEach(() => vi.restoreAllMocks());

describe("bus", () => {
  it("calls every listener of the name even when one throws, and stops after removal", () => {
    const a = vi.fn(() => {
      throw new Error("boom");
    });
    const b = vi.fn();
    const offA = onBus("accounts", a);
    const offB = onBus("accounts", b);
    emitBus("accounts");
    emitBus("other");
    offA();
    offB();
    emitBus("accounts");
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([1, 1]);
  });
});

describe("onFocusRefresh", () => {
  it("runs on focus only once the least gap has passed since the last run", () => {
    let t = 0;
    const cb = vi.fn();
    const off = onFocusRefresh(cb, 20_000, () => t);
    t = 10_000;
    window.dispatchEvent(new Event("focus"));
    expect(cb).not.toHaveBeenCalled();
    t = 25_000;
    window.dispatchEvent(new Event("focus"));
    document.dispatchEvent(new Event("visibilitychange"));
    expect(cb).toHaveBeenCalledTimes(1);
    t = 46_000;
    vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(cb).toHaveBeenCalledTimes(1);
    off();
  });
});

describe("itemIconUrl", () => {
  it.each([
    ["https://vellmora.example.invalid/", "sword_01.PNG", "https://vellmora.example.invalid/api/items/icon/sword_01.PNG"],
    ["https://vellmora.example.invalid//", "a-b.c.png", "https://vellmora.example.invalid/api/items/icon/a-b.c.png"],
    ["https://vellmora.example.invalid", "../secret.png", null],
    ["https://vellmora.example.invalid", "icon.svg", null],
    ["https://vellmora.example.invalid", "x y.png", null],
    ["https://vellmora.example.invalid", ".png", null],
    ["", "a.png", null],
    ["https://vellmora.example.invalid", "", null],
  ])("%s + %s", (base, file, url) => {
    expect(itemIconUrl(base, file)).toBe(url);
  });
});
