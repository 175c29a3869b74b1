import { describe, expect, it } from "vitest";
import { addChosenFiles, bugCategories, canSend, fileName, firstSubcategory } from "../../../../src/views/support/bugReportForm";
import { offeredSupportPanels, shownSupportPanel } from "../../../../src/views/support/supportPanels";
import { makeDefaultRemoteConfig } from "../../../../src/remote/remoteConfig";

// The categories and their subcategories as the player reads them, in Russian, English and Ukrainian.
const given: [id: string, ru: string, en: string, uk: string][] = [
  ["CLIENT", "Клиент / Лаунчер", "Client / Launcher", "Клієнт / Лаунчер"],
  ["client_bug", "Ошибка или вылет", "Bug or Crash", "Помилка або виліт"],
  ["client_visual", "Графика и визуал", "Graphics & Visuals", "Графіка та візуал"],
  ["client_idea", "Предложение", "Suggestion", "Пропозиція"],
  ["SERVER", "Игровой сервер", "Game Server", "Ігровий сервер"],
  ["server_bug", "Баг механики или квеста", "Mechanic or Quest Bug", "Баг механіки або квесту"],
  ["server_balance", "Баланс и геймплей", "Balance & Gameplay", "Баланс та геймплей"],
  ["server_economy", "Экономика", "Economy", "Економіка"],
  ["server_idea", "Предложение", "Suggestion", "Пропозиція"],
  ["ACCOUNT", "Аккаунт и доступ", "Account & Access", "Акаунт та доступ"],
  ["acc_login", "Не могу войти", "Cannot Log In", "Не можу увійти"],
  ["acc_recovery", "Восстановление доступа", "Account Recovery", "Відновлення доступу"],
  ["acc_other", "Другое", "Other", "Інше"],
  ["ADMIN", "Администрация", "Administration", "Адміністрація"],
  ["adm_complaint", "Жалоба", "Complaint", "Скарга"],
  ["adm_question", "Вопрос или прочее", "Question or Inquiries", "Питання або інше"],
];

describe("bug report form", () => {
  it.each([
    ["ru", 1],
    ["en", 2],
    ["uk", 3],
  ] as const)("lists every category and subcategory in %s, in order, with its words", (lang, column) => {
    const flat = bugCategories(lang).flatMap((c) => [[c.id, c.label], ...c.subs.map((s) => [s.id, s.label])]);
    expect(flat).toEqual(given.map((row) => [row[0], row[column]]));
    expect(bugCategories(lang).map((c) => c.id)).toEqual(["CLIENT", "SERVER", "ACCOUNT", "ADMIN"]);
  });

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
