import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useDemoKey } from "../../../src/app/useDemoKey";

describe("demo key", () => {
  it.each([
    ["Ctrl+Shift+D", { key: "D", code: "KeyD" }, true],
    ["the same key under a Cyrillic layout", { key: "В", code: "KeyD" }, true],
    ["the Latin D of a layout that moved it", { key: "d", code: "KeyH" }, true],
    ["another Cyrillic letter", { key: "Ф", code: "KeyA" }, false],
    ["with Meta held too", { key: "D", code: "KeyD", metaKey: true }, false],
  ])("%s toggles the demo: %s", (_name, init, toggles) => {
    const toggle = vi.fn();
    const { unmount } = renderHook(() => useDemoKey(true, toggle));
    const e = new KeyboardEvent("keydown", { ctrlKey: true, shiftKey: true, cancelable: true, ...init });
    window.dispatchEvent(e);
    expect(toggle).toHaveBeenCalledTimes(toggles ? 1 : 0);
    expect(e.defaultPrevented).toBe(toggles);
    unmount();
  });
});
