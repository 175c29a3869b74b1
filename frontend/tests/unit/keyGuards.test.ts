import { afterEach, describe, expect, it } from "vitest";
import { installKeyGuards } from "../../src/boot/keyGuards";

let remove: () => void = () => {};
afterEach(() => remove());

function press(init: KeyboardEventInit, target: EventTarget = document.body): { prevented: boolean; reachedPage: boolean } {
  let reachedPage = false;
  const pageHandler = () => (reachedPage = true);
  window.addEventListener("keydown", pageHandler);
  const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  window.removeEventListener("keydown", pageHandler);
  return { prevented: e.defaultPrevented, reachedPage };
}

describe("key guards", () => {
  it.each([
    [{ key: "F5" }, true],
    [{ key: "r", ctrlKey: true }, true],
    [{ key: "R", ctrlKey: true, shiftKey: true }, true],
    [{ key: "F12" }, true],
    [{ key: "p", metaKey: true }, true],
    [{ key: "u", ctrlKey: true }, true],
    [{ key: "I", ctrlKey: true, shiftKey: true }, true],
    [{ key: "j", ctrlKey: true, shiftKey: true }, true],
    [{ key: "C", ctrlKey: true, shiftKey: true }, true],
    [{ key: "c", ctrlKey: true }, false],
    [{ key: "D", ctrlKey: true, shiftKey: true }, false],
    [{ key: "i", ctrlKey: true }, false],
    [{ key: "r" }, false],
    // A Cyrillic layout names the letters of its own alphabet; the physical key decides.
    [{ key: "к", code: "KeyR", ctrlKey: true }, true],
    [{ key: "Ш", code: "KeyI", ctrlKey: true, shiftKey: true }, true],
    [{ key: "В", code: "KeyD", ctrlKey: true, shiftKey: true }, false],
    [{ key: "с", code: "KeyC", ctrlKey: true }, false],
    // A Latin layout keeps its own letters where its keys moved.
    [{ key: "u", code: "KeyD", ctrlKey: true }, true],
    [{ key: "d", code: "KeyU", ctrlKey: true }, false],
  ])("%j swallowed: %s", (init, swallowed) => {
    remove = installKeyGuards();
    const r = press(init);
    expect(r.prevented).toBe(swallowed);
    expect(r.reachedPage).toBe(!swallowed);
  });

  it("shows the context menu only on editable elements", () => {
    remove = installKeyGuards();
    document.body.innerHTML =
      '<input id="i"><textarea id="t"></textarea><div contenteditable="true"><b id="inside">x</b></div><p id="p">text</p>';
    const menu = (id: string) => {
      const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.getElementById(id)!.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(["i", "t", "inside", "p"].map(menu)).toEqual([false, false, false, true]);
  });
});
