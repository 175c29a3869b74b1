import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MeOverview } from "../../../../src/bridge/records";
import { en } from "../../../../src/i18n/texts";
import { prefs } from "../../../../src/prefs/prefs";
import { mergeRemote, type RemoteUiConfig } from "../../../../src/remote/remoteConfig";
import {
  createPresenceDriver,
  presenceButtons,
  presenceStateText,
  usePresenceDriver,
} from "../../../../src/state/launcher/presence";
import { discordInviteUrl as discordInviteLink } from "../../../../src/lib/discordInvite";
import { installFakeShell, settle } from "../../fakeShell";

// Rendering under jsdom is slow on a busy machine; this is a limit, not a measure.
vi.setConfig({ testTimeout: 30_000 });

const appId = "123456789012345678";
const remote = (discord: Record<string, unknown> = {}) => mergeRemote({ discord: { appId, inviteCode: "vyc", ...discord } });

const overview = (online: [number, number] | null): MeOverview => ({
  name: "T",
  email: null,
  open_tickets: 0,
  accounts: [0, 1].map((a) => ({
    login: `acc${a}`,
    characters: [0, 1].map((c) => ({
      name: `Hero${a}${c}`,
      level: 70 + c,
      class_name: "Sentinel",
      online: online !== null && online[0] === a && online[1] === c,
      noble: false,
    })),
  })),
});

describe("presence texts", () => {
  it("shows the first online character, else the in-game text", () => {
    expect(presenceStateText(overview([1, 0]), en)).toBe("Hero10 · Sentinel 70");
    expect(presenceStateText(overview(null), en)).toBe("In game");
    expect(presenceStateText(null, en)).toBe("In game");
  });

  it("carries the site button only with an API base", () => {
    const invite = discordInviteLink("vyc");
    expect(invite.startsWith("https://")).toBe(true);
    expect(presenceButtons(remote(), "https://site.example", en)).toEqual([
      ["Server Discord", invite],
      ["Server website", "https://site.example"],
    ]);
    expect(presenceButtons(remote(), "", en)).toEqual([["Server Discord", invite]]);
    expect(presenceButtons(remote(), null, en)).toEqual([["Server Discord", invite]]);
  });
});

describe("usePresenceDriver", () => {
  let running = true;
  beforeEach(() => {
    running = true;
    vi.useFakeTimers({ now: 1_700_000_000_500 });
  });
  afterEach(() => vi.useRealTimers());

  const mount = (config: RemoteUiConfig, base: string | null = "https://site.example") => {
    const shell = installFakeShell({ game_running: () => running });
    const hook = renderHook(({ cfg }) => usePresenceDriver(cfg, overview([0, 1]), base), { initialProps: { cfg: config } });
    return { shell, hook };
  };
  const minute = () =>
    act(async () => {
      vi.advanceTimersByTime(60_000);
      await settle(10);
    });

  it("sets at once with a whole start time, keeps that start while the game runs, and clears once when it stops", async () => {
    const { shell } = mount(remote());
    await act(() => settle(10));
    expect(shell.callsOf("presence_set")).toEqual([
      {
        appId,
        details: "Playing Vellmora",
        stateText: "Hero01 · Sentinel 71",
        start: 1_700_000_000,
        buttons: [
          ["Server Discord", discordInviteLink("vyc")],
          ["Server website", "https://site.example"],
        ],
      },
    ]);

    await minute();
    await minute();
    expect(shell.callsOf("presence_set").map((a) => a.start)).toEqual([1_700_000_000, 1_700_000_000, 1_700_000_000]);

    running = false;
    await minute();
    await minute();
    expect(shell.callsOf("presence_clear")).toHaveLength(1);
    expect(shell.callsOf("presence_set")).toHaveLength(3);

    // The next start of the game counts from its first tick.
    running = true;
    await minute();
    expect(shell.callsOf("presence_set").at(-1)?.start).toBe(1_700_000_000 + 300);
  });

  it("clears at once when the player switches presence off, without asking about the game", async () => {
    const { shell } = mount(remote());
    await act(() => settle(10));
    expect(shell.callsOf("presence_set")).toHaveLength(1);
    const asked = shell.callsOf("game_running").length;

    act(() => prefs.setPresence(false));
    await act(() => settle(10));
    expect(shell.callsOf("presence_clear")).toHaveLength(1);
    expect(shell.callsOf("game_running")).toHaveLength(asked);

    await minute();
    expect(shell.callsOf("presence_set")).toHaveLength(1);
    expect(shell.callsOf("presence_clear")).toHaveLength(1);
  });

  it.each([
    ["no application id", remote({ appId: "" })],
    ["presence off remotely", remote({ presence: false })],
  ])("%s: neither the game check nor presence is ever called", async (_name, config) => {
    const { shell } = mount(config);
    await act(() => settle(10));
    await minute();
    act(() => prefs.setPresence(true));
    await act(() => settle(10));
    expect(shell.callsOf("game_running")).toHaveLength(0);
    expect(shell.callsOf("presence_set")).toHaveLength(0);
    expect(shell.callsOf("presence_clear")).toHaveLength(0);
  });

  it("does not clear after a failed set, and tries again at the next tick", async () => {
    let fail = true;
    const shell = installFakeShell({ game_running: true, presence_set: () => (fail ? new Error("no discord") : null) });
    renderHook(() => usePresenceDriver(remote(), null, null));
    await act(() => settle(10));
    running = false;
    act(() => prefs.setPresence(false));
    await act(() => settle(10));
    expect(shell.callsOf("presence_clear")).toHaveLength(0);

    fail = false;
    act(() => prefs.setPresence(true));
    await act(() => settle(10));
    expect(shell.callsOf("presence_set")).toHaveLength(2);
    expect(shell.callsOf("presence_set")[1].buttons).toEqual([["Server Discord", discordInviteLink("vyc")]]);
  });

  it("stops its timer and listener when the page goes away, without clearing", async () => {
    const { shell, hook } = mount(remote());
    await act(() => settle(10));
    hook.unmount();
    act(() => prefs.setPresence(false));
    await minute();
    expect(shell.callsOf("presence_set")).toHaveLength(1);
    expect(shell.callsOf("presence_clear")).toHaveLength(0);
  });
});

describe("overlapping ticks", () => {
  it("a set still on its way when presence is switched off is followed by the clear", async () => {
    let allowed = true;
    let finishSet: () => void = () => {};
    const calls: string[] = [];
    const driver = createPresenceDriver(() => ({ remote: remote(), overview: null, apiBase: null, t: en }), {
      gameRunning: async () => true,
      presenceSet: () => {
        calls.push("set");
        return new Promise<void>((resolve) => (finishSet = resolve));
      },
      presenceClear: async () => {
        calls.push("clear");
      },
      presenceAllowed: () => allowed,
      now: () => 100.9,
    });
    const first = driver.tick();
    await settle(5);
    expect(calls).toEqual(["set"]);
    allowed = false;
    const second = driver.tick();
    await settle(5);
    expect(calls).toEqual(["set"]);
    finishSet();
    await Promise.all([first, second]);
    expect(calls).toEqual(["set", "clear"]);
  });

  it("a slow game check that an older tick is still waiting for cannot bring presence back", async () => {
    let allowed = true;
    let answerFirst: (v: boolean) => void = () => {};
    const calls: string[] = [];
    let checks = 0;
    const driver = createPresenceDriver(() => ({ remote: remote(), overview: null, apiBase: null, t: en }), {
      gameRunning: () => (checks++ === 0 ? new Promise<boolean>((r) => (answerFirst = r)) : Promise.resolve(true)),
      presenceSet: async () => void calls.push("set"),
      presenceClear: async () => void calls.push("clear"),
      presenceAllowed: () => allowed,
      now: () => 100,
    });
    const first = driver.tick();
    allowed = false;
    await driver.tick();
    answerFirst(true);
    await first;
    expect(calls).toEqual([]);
  });
});
