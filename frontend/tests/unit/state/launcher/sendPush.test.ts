import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pushAnswerMs, sendPush } from "../../../../src/state/launcher/sendPush";

// A page notification that reports like the shell's: "show" when the system showed it, "error" otherwise.
function reportingNotification(outcome: "show" | "error" | "silent", created: unknown[]) {
  return class extends EventTarget {
    static permission = "granted";
    constructor(title: string, options: unknown) {
      super();
      created.push([title, options]);
      if (outcome !== "silent") queueMicrotask(() => this.dispatchEvent(new Event(outcome)));
    }
  };
}

function setNotification(value: unknown) {
  Object.defineProperty(window, "Notification", { value, configurable: true, writable: true });
}

describe("sendPush", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows nothing when native notifications are off", async () => {
    const created: unknown[] = [];
    setNotification(reportingNotification("show", created));
    window.localStorage.setItem("vellmora_push_enabled", "false");
    expect(await sendPush("T", "B")).toEqual({ success: false, reason: "disabled_in_settings" });
    expect(created).toEqual([]);
  });

  it.each([
    ["shown", "show", { success: true }],
    ["refused by the system", "error", { success: false, reason: "not_shown" }],
  ] as const)("reports a notification that was %s", async (_name, outcome, expected) => {
    const created: unknown[] = [];
    setNotification(reportingNotification(outcome, created));
    expect(await sendPush("Title", "Body")).toEqual(expected);
    expect(created).toEqual([["Title", { title: "Title", body: "Body" }]]);
  });

  it("a notification that never answers is not reported as sent", async () => {
    setNotification(reportingNotification("silent", []));
    const result = sendPush("T", "B");
    await vi.advanceTimersByTimeAsync(pushAnswerMs);
    expect(await result).toEqual({ success: false, reason: "no_answer" });
  });

  it("falls back to the browser's notifications when the page object refuses, asking for permission", async () => {
    const created: unknown[] = [];
    let first = true;
    class Refusing extends EventTarget {
      static permission = "default";
      static requestPermission = vi.fn(async () => "denied");
      constructor(title: string, options: unknown) {
        super();
        if (first) {
          first = false;
          throw new TypeError("Illegal constructor");
        }
        created.push([title, options]);
      }
    }
    setNotification(Refusing);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await sendPush("T", "B")).toEqual({ success: false, reason: "permission_denied" });
    expect(Refusing.requestPermission).toHaveBeenCalledTimes(1);
    expect(created).toEqual([]);
  });
});
