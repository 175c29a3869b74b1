import { describe, expect, it } from "vitest";
import { words } from "../../../../src/i18n/said";
import { makeToastId, shownToasts, withToast, withoutToast, type Toast } from "../../../../src/state/launcher/toasts";

describe("toast list", () => {
  it("holds at most three, oldest first, and the stack shows the newest two", () => {
    let list: Toast[] = [];
    for (const text of ["a", "b", "c", "d"]) list = withToast(list, words(text), "info", text);
    expect(list.map((t) => t.id)).toEqual(["b", "c", "d"]);
    expect(shownToasts(list).map((t) => t.id)).toEqual(["c", "d"]);
  });

  it("does not add a text that is still held, even unseen, but does after it was dismissed", () => {
    const [a, b, c] = ["a", "b", "c"].map(words);
    let list = withToast(withToast(withToast([], a, "info", "1"), b, "info", "2"), c, "warn", "3");
    expect(withToast(list, words("a"), "success", "4")).toBe(list);
    list = withoutToast(list, "1");
    expect(withToast(list, a, "success", "4").map((t) => t.text)).toEqual([b, c, a]);
  });

  it("ids are the time, a hyphen and five base-36 characters", () => {
    expect(makeToastId(1700000000000)).toMatch(/^1700000000000-[0-9a-z]{5}$/);
  });
});
