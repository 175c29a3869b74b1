import { describe, expect, it, vi } from "vitest";
import { api, onApiBaseChanged, onUpdateProgress, openFileDialog, queryPairs, sharpenMax, sharpenMin } from "../../src/bridge/api";
import { installFakeShell } from "./fakeShell";

// Which command each method sends and with which keys is held to the back end's contract in
// bridge/contract.test.ts; these rows are the methods that shape their arguments.
describe("api hands its arguments on as the back end reads them", () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["checkUpdate()", () => api.checkUpdate(), "check_update", { readonly: false }],
    ["checkUpdate(true)", () => api.checkUpdate(true), "check_update", { readonly: true }],
    ["play()", () => api.play(), "play", {}],
    ["play(\"\")", () => api.play(""), "play", {}],
    ["play(login)", () => api.play("buffer_pp"), "play", { account: "buffer_pp" }],
    ["savedAccountSave", () => api.savedAccountSave("a", "b"), "saved_account_save", { login: "a", password: "b" }],
    [
      "presenceSet",
      () => api.presenceSet("42", "Playing", "Hero0", 1700000000, [["Site", "https://x.invalid"]]),
      "presence_set",
      { appId: "42", details: "Playing", stateText: "Hero0", start: 1700000000, buttons: [["Site", "https://x.invalid"]] },
    ],
    ["createGameAccount", () => api.createGameAccount("l", "p"), "create_game_account", { login: "l", password: "p" }],
    ["claimGameAccount", () => api.claimGameAccount("l", "p"), "claim_game_account", { login: "l", password: "p" }],
    [
      "changeGameAccountPassword",
      () => api.changeGameAccountPassword("l", "p"),
      "change_game_account_password",
      { login: "l", password: "p" },
    ],
    [
      "submitBugReport",
      () => api.submitBugReport("game", "quests", "T", "D", ["/tmp/a.png"]),
      "submit_bug_report",
      { category: "game", subcategory: "quests", title: "T", description: "D", files: ["/tmp/a.png"] },
    ],
    ["siteGet without query", () => api.siteGet("/api/launcher/config"), "site_get", { path: "/api/launcher/config", query: [] }],
    [
      "siteAuthGet with query",
      () => api.siteAuthGet("/api/launcher/notifications", { since: 12 }),
      "site_auth_get",
      { path: "/api/launcher/notifications", query: [["since", "12"]] },
    ],
    [
      "siteAuthPost",
      () => api.siteAuthPost("/api/launcher/promo", { code: "X", n: [1] }),
      "site_auth_post",
      { path: "/api/launcher/promo", body: { code: "X", n: [1] } },
    ],
  ];

  it.each(cases)("%s", async (_name, run, cmd, args) => {
    const shell = installFakeShell();
    await run();
    expect(shell.calls).toEqual([{ cmd, args }]);
  });

  it("passes the result and the back end's error text through unchanged", async () => {
    installFakeShell({ get_disk_space: { free_bytes: 1, total_bytes: 2 }, play: new Error("Запуск уже выполняется / Launch already in progress") });
    await expect(api.getDiskSpace()).resolves.toEqual({ free_bytes: 1, total_bytes: 2 });
    await expect(api.play()).rejects.toBe("Запуск уже выполняется / Launch already in progress");
  });

  it("rejects instead of throwing when the shell object is missing", async () => {
    await expect(api.appInfo()).rejects.toBeInstanceOf(Error);
    await expect(onUpdateProgress(() => {})).rejects.toBeInstanceOf(Error);
  });

  it("exports the sharpening bounds the back end clamps to", () => {
    expect([sharpenMin, sharpenMax]).toEqual([0, 4]);
  });
});

describe("queryPairs", () => {
  it("drops undefined and empty values and turns the rest into text, in key order", () => {
    expect(queryPairs({ a: "", b: undefined, c: 0, d: false })).toEqual([
      ["c", "0"],
      ["d", "false"],
    ]);
    expect(queryPairs({ grouped: 0, limit: 30, lang: "ru", flag: true, none: null })).toEqual([
      ["grouped", "0"],
      ["limit", "30"],
      ["lang", "ru"],
      ["flag", "true"],
      ["none", "null"],
    ]);
    expect(queryPairs()).toEqual([]);
    expect(queryPairs(null)).toEqual([]);
  });

  it("does no URL encoding", () => {
    expect(queryPairs({ q: "a b&c=ё" })).toEqual([["q", "a b&c=ё"]]);
  });
});

describe("events and shell calls", () => {
  it("hands the payload alone to the handler and stops after unsubscribing", async () => {
    const shell = installFakeShell();
    const seen = vi.fn();
    const off = await onApiBaseChanged(seen);
    shell.emit("api-base-changed", "https://ru.example.invalid");
    off();
    shell.emit("api-base-changed", "https://other.invalid");
    expect(seen.mock.calls).toEqual([["https://ru.example.invalid"]]);
  });

  it("freezes the dialog options before the shell sees them", async () => {
    const shell = installFakeShell();
    const open = vi.spyOn(shell.dialog, "open").mockResolvedValue(["/a.png", "/b.log"]);
    const result = await openFileDialog({ multiple: true, filters: [{ name: "Файлы", extensions: ["png", "log"] }] });
    expect(result).toEqual(["/a.png", "/b.log"]);
    const passed = open.mock.calls[0][0];
    expect(Object.isFrozen(passed)).toBe(true);
    expect(passed).toEqual({ multiple: true, filters: [{ name: "Файлы", extensions: ["png", "log"] }] });
  });
});
