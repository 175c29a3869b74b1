import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  forgetHandedOnNotifications,
  startSiteNotifications,
  type SiteNotification,
} from "../../../../src/state/launcher/siteNotifications";
import { siteNotificationTexts } from "../../../../src/state/launcher/useLauncher";
import { sayIn } from "../../../../src/i18n/said";
import { en } from "../../../../src/i18n/texts";
import { installFakeShell, type Answer } from "../../fakeShell";

const reply = (items: unknown[], cursor: number) => ({ status: 200, ok: true, error: null, data: { items, cursor } });
const item = (id: number, personal = false) => ({ id, title: `t${id}`, body: `b${id}`, personal });

function run(answers: Record<string, Answer>, userId = "u1") {
  const shell = installFakeShell(answers);
  const got: SiteNotification[] = [];
  const poller = startSiteNotifications(userId, "uk", (i) => got.push(i));
  return { shell, got, poller };
}

describe("site notifications", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    forgetHandedOnNotifications();
  });
  afterEach(() => vi.useRealTimers());

  it("first poll asks without since, hands every item on, marks personal ones read and stores the cursor", async () => {
    const { shell, got, poller } = run({ site_auth_get: reply([item(1), item(2, true), item(3, true)], 40) });
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.callsOf("site_auth_get")[0]).toEqual({ path: "/api/launcher/notifications", query: [["lang", "uk"]] });
    expect(got.map((i) => i.id)).toEqual([1, 2, 3]);
    expect(shell.callsOf("site_auth_post")).toEqual([{ path: "/api/launcher/notifications", body: { ids: [2, 3] } }]);
    expect(window.localStorage.getItem("vy.game.notify.since.v1:u1")).toBe("40");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell.callsOf("site_auth_get")[1].query).toEqual([["since", "40"], ["lang", "uk"]]);
    poller.stop();
  });

  it("a failed mark-read keeps the cursor, and the items that come again are not shown twice", async () => {
    window.localStorage.setItem("vy.game.notify.since.v1:u1", "50");
    const { shell, got, poller } = run({ site_auth_get: reply([item(7, true)], 60), site_auth_post: new Error("503") });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell.callsOf("site_auth_get")).toHaveLength(2);
    expect(got.map((i) => i.id)).toEqual([7]);
    expect(window.localStorage.getItem("vy.game.notify.since.v1:u1")).toBe("50");
    poller.stop();
  });

  it("a cursor that is not greater leaves the stored one; a reply that is not ok changes nothing", async () => {
    window.localStorage.setItem("vy.game.notify.since.v1:u1", "50");
    const { got, poller } = run({ site_auth_get: reply([item(1)], 50) });
    await vi.advanceTimersByTimeAsync(0);
    expect(window.localStorage.getItem("vy.game.notify.since.v1:u1")).toBe("50");
    poller.stop();
    const second = run({ site_auth_get: { status: 401, ok: false, error: "no", data: null } }, "u2");
    await vi.advanceTimersByTimeAsync(0);
    expect(second.got).toEqual([]);
    expect(got).toHaveLength(1);
    second.poller.stop();
  });

  it("does not overlap its own polls and drops an answer that comes after a stop", async () => {
    let resolve!: (v: unknown) => void;
    const { shell, got, poller } = run({ site_auth_get: () => new Promise((r) => (resolve = r)) });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(shell.callsOf("site_auth_get")).toHaveLength(1);
    poller.stop();
    resolve(reply([item(1)], 5));
    await vi.advanceTimersByTimeAsync(0);
    expect(got).toEqual([]);
    expect(window.localStorage.getItem("vy.game.notify.since.v1:u1")).toBeNull();
  });

  it.each([
    [{ id: 1, title: "Hi", body: "There", personal: false }, "Hi: There", "There"],
    [{ id: 1, title: "Hi", body: "", personal: false }, "Hi", "Hi"],
    [{ id: 1, title: "Hi", body: "Hi", personal: false }, "Hi", "Hi"],
  ])("texts of %o", (i, toast, pushBody) => {
    const { toast: shown, pushBody: body } = siteNotificationTexts(i);
    expect({ toast: sayIn(en, shown), pushBody: sayIn(en, body) }).toEqual({ toast, pushBody });
  });
});
