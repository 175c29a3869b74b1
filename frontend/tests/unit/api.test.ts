import { describe, expect, it, vi } from "vitest";
import { api, onApiBaseChanged, onUpdateProgress, openFileDialog, queryPairs, sharpenMax, sharpenMin } from "../../src/bridge/api";
import { installFakeShell } from "./fakeShell";

describe("api sends each command with exactly its argument keys", () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["appInfo", () => api.appInfo(), "app_info", {}],
    ["envStatus", () => api.envStatus(), "env_status", {}],
    ["envPrepare", () => api.envPrepare(), "env_prepare", {}],
    ["envReset", () => api.envReset(), "env_reset", {}],
    ["setLocalClient", () => api.setLocalClient(true), "set_local_client", { enabled: true }],
    ["setClient", () => api.setClient("110"), "set_client", { client: "110" }],
    ["getConfig", () => api.getConfig(), "get_config", {}],
    ["geoLocale", () => api.geoLocale(), "geo_locale", {}],
    ["serverStatus", () => api.serverStatus(), "server_status", {}],
    ["patchNotes", () => api.patchNotes("uk"), "patch_notes", { lang: "uk" }],
    ["meOverview", () => api.meOverview(), "me_overview", {}],
    ["checkUpdate()", () => api.checkUpdate(), "check_update", { readonly: false }],
    ["checkUpdate(true)", () => api.checkUpdate(true), "check_update", { readonly: true }],
    ["startUpdate", () => api.startUpdate(), "start_update", {}],
    ["repair", () => api.repair(), "repair", {}],
    ["verifyFiles", () => api.verifyFiles(), "verify_files", {}],
    ["play()", () => api.play(), "play", {}],
    ["play(\"\")", () => api.play(""), "play", {}],
    ["play(login)", () => api.play("buffer_pp"), "play", { account: "buffer_pp" }],
    ["savedAccountsList", () => api.savedAccountsList(), "saved_accounts_list", {}],
    ["savedAccountSave", () => api.savedAccountSave("a", "b"), "saved_account_save", { login: "a", password: "b" }],
    ["savedAccountRemove", () => api.savedAccountRemove("a"), "saved_account_remove", { login: "a" }],
    ["gameRunning", () => api.gameRunning(), "game_running", {}],
    ["gameWindows", () => api.gameWindows(), "game_windows", {}],
    [
      "presenceSet",
      () => api.presenceSet("42", "Playing", "Hero0", 1700000000, [["Site", "https://x.invalid"]]),
      "presence_set",
      { appId: "42", details: "Playing", stateText: "Hero0", start: 1700000000, buttons: [["Site", "https://x.invalid"]] },
    ],
    ["presenceClear", () => api.presenceClear(), "presence_clear", {}],
    ["pause", () => api.pause(), "pause_tasks", {}],
    ["resume", () => api.resume(), "resume_tasks", {}],
    ["cancel", () => api.cancel(), "cancel_tasks", {}],
    ["checkSelfUpdate", () => api.checkSelfUpdate(), "check_self_update", {}],
    ["applySelfUpdate", () => api.applySelfUpdate(), "apply_self_update", {}],
    ["sacStatus", () => api.sacStatus(), "sac_status", {}],
    ["openSacSettings", () => api.openSacSettings(), "open_sac_settings", {}],
    ["diagnostics", () => api.diagnostics(), "diagnostics", {}],
    ["authBegin", () => api.authBegin(), "auth_begin", {}],
    ["authPoll", () => api.authPoll("s3cr"), "auth_poll", { secret: "s3cr" }],
    ["authLogout", () => api.authLogout(), "auth_logout", {}],
    ["authMe", () => api.authMe(), "auth_me", {}],
    ["listGameAccounts", () => api.listGameAccounts(), "list_game_accounts", {}],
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
    ["getClientSettings", () => api.getClientSettings(), "get_client_settings", {}],
    ["setPerformanceMode", () => api.setPerformanceMode(false), "set_performance_mode", { enabled: false }],
    ["setClientLanguage", () => api.setClientLanguage("ua"), "set_client_language", { lang: "ua" }],
    ["gameLanguages", () => api.gameLanguages(), "game_languages", {}],
    ["deviceStatus", () => api.deviceStatus(), "device_status", {}],
    ["deviceAttest", () => api.deviceAttest(), "device_attest", {}],
    ["setReshade", () => api.setReshade(true), "set_reshade", { enabled: true }],
    ["setSharpen", () => api.setSharpen(2.5), "set_sharpen", { value: 2.5 }],
    ["pingServer", () => api.pingServer(), "ping_server", {}],
    ["addDefenderExclusion", () => api.addDefenderExclusion(), "add_defender_exclusion", {}],
    ["openScreenshotsFolder", () => api.openScreenshotsFolder(), "open_screenshots_folder", {}],
    ["resetGameSettings", () => api.resetGameSettings(), "reset_game_settings", {}],
    ["getDiskSpace", () => api.getDiskSpace(), "get_disk_space", {}],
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

  it("covers every command the page uses and never the native notification command", () => {
    const shell = installFakeShell();
    const methods = Object.keys(api);
    expect(methods).toHaveLength(57);
    for (const m of methods) void (api as Record<string, (...a: unknown[]) => Promise<unknown>>)[m]("x", "y");
    const names = new Set(shell.calls.map((c) => c.cmd));
    expect(names.size).toBe(57);
    expect(names.has("send_native_notification")).toBe(false);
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
