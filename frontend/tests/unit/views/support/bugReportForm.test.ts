import { describe, expect, it } from "vitest";
import { addChosenFiles, bugCategories, canSend, fileName, firstSubcategory } from "../../../../src/views/support/bugReportForm";
import { offeredSupportPanels, shownSupportPanel } from "../../../../src/views/support/supportPanels";
import { makeDefaultRemoteConfig } from "../../../../src/remote/remoteConfig";

describe("bug report form", () => {
  it("lists the four categories in order per language, Russian for a language without labels", () => {
    expect(bugCategories("en").map((c) => c.label)).toEqual(["Client / Launcher", "Game Server", "Account & Access", "Administration"]);
    expect(bugCategories("de")).toEqual(bugCategories("ru"));
    expect(bugCategories("uk")[1].subs.map((s) => s.id)).toEqual(["server_bug", "server_balance", "server_economy", "server_idea"]);
    expect(["CLIENT", "SERVER", "ACCOUNT", "ADMIN"].map(firstSubcategory)).toEqual(["client_bug", "server_bug", "acc_login", "adm_complaint"]);
  });

  it.each([
    ["ab", "a long enough description", false, false, false],
    ["abc", "a long enough description", false, false, true],
    ["  abc  ", " abcd ", false, false, false],
    ["abc", " abcde ", false, false, true],
    ["abc", "abcde", true, false, false],
    ["abc", "abcde", false, true, false],
  ])("subject %j, description %j, sending %s, no account %s: %s", (subject, description, sending, noAccount, ok) => {
    expect(canSend({ subject, description, sending, noAccount })).toBe(ok);
  });

  it("adds chosen files after the listed ones and keeps the first six", () => {
    const eight = Array.from({ length: 8 }, (_, i) => `/tmp/f${i}.png`);
    expect(addChosenFiles([], eight)).toEqual(eight.slice(0, 6));
    expect(addChosenFiles(["/a.log", "/a.log"], "/b.txt")).toEqual(["/a.log", "/a.log", "/b.txt"]);
    expect(addChosenFiles(["/a.log"], null)).toEqual(["/a.log"]);
    expect(addChosenFiles(eight.slice(0, 5), ["/x.gif", "/y.gif"])).toEqual([...eight.slice(0, 5), "/x.gif"]);
  });

  it.each([
    ["C:\\Users\\me\\shot.png", "shot.png"],
    ["/home/me/logs/launcher.log", "launcher.log"],
    ["C:/mixed\\dir/file.json", "file.json"],
    ["plain.txt", "plain.txt"],
  ])("file name of %s is %s", (path, name) => expect(fileName(path)).toBe(name));
});

describe("support panels", () => {
  it.each([
    [true, true, null, "tickets", ["tickets", "kb"]],
    [true, true, "kb", "kb", ["tickets", "kb"]],
    [false, true, "tickets", "kb", ["kb"]],
    [true, false, "kb", "tickets", ["tickets"]],
    [false, false, "kb", "tickets", []],
  ] as const)("support %s, kb %s, chosen %s: %s", (support, kb, chosen, shown, offered) => {
    const cfg = makeDefaultRemoteConfig();
    cfg.cabinet.support = support;
    cfg.tabs.kb = kb;
    expect(offeredSupportPanels(cfg)).toEqual(offered);
    expect(shownSupportPanel(chosen, offeredSupportPanels(cfg))).toBe(shown);
  });
});
