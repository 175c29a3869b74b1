import { afterEach, describe, expect, it } from "vitest";
import { fillText } from "../../src/i18n/fillText";
import {
  formatBytes,
  formatCount,
  formatDay,
  formatDuration,
  formatEta,
  formatSpeed,
  getFormatLanguage,
  setFormatLanguage,
} from "../../src/i18n/format";
import { shortDate } from "../../src/views/cabinet/cabinetParts";
import { formatDiscordTime } from "../../src/views/community/discordTypes";

afterEach(() => setFormatLanguage("ru"));

const KiB = 1024;
const TiB = 1024 ** 4;

describe("formatBytes and formatSpeed", () => {
  it.each([
    ["en", 0, "0 B"],
    ["ru", 0, "0 Б"],
    ["en", -5, "0 B"],
    ["en", 1023, "1023 B"],
    ["en", 1024, "1.0 KB"],
    ["en", 1.5 * KiB, "1.5 KB"],
    ["ru", 1.5 * KiB, "1,5 КБ"],
    ["uk", 1.5 * KiB, "1,5 КБ"],
    ["en", 1024 ** 2, "1.0 MB"],
    ["en", 1024 ** 3 * 6.8, "6.8 GB"],
    ["en", TiB, "1.0 TB"],
    ["en", 2048 * TiB, "2048.0 TB"],
  ])("%s %d → %s", (lang, n, text) => {
    setFormatLanguage(lang);
    expect(formatBytes(n)).toBe(text);
  });

  it("appends the per-second unit without a blank", () => {
    setFormatLanguage("en");
    expect(formatSpeed(1024 ** 2)).toBe("1.0 MB/s");
    setFormatLanguage("ru");
    expect(formatSpeed(1024 ** 2)).toBe("1,0 МБ/с");
  });

  it("starts in Russian and takes Russian for an unknown code", () => {
    expect(getFormatLanguage()).toBe("ru");
    setFormatLanguage("en");
    setFormatLanguage("de");
    expect(getFormatLanguage()).toBe("ru");
  });
});

describe("formatEta and formatDuration", () => {
  it.each([
    ["en", 0, "—"],
    ["en", -3, "—"],
    ["en", 59, "59 s"],
    ["en", 125, "2 min 5 s"],
    ["en", 3720, "1 h 2 min"],
    ["ru", 125, "2 мин 5 с"],
    ["uk", 3720, "1 год 2 хв"],
  ])("eta %s %d → %s", (lang, s, text) => {
    setFormatLanguage(lang);
    expect(formatEta(s)).toBe(text);
  });

  it.each([
    ["en", -10, "1 min"],
    ["en", 0, "1 min"],
    ["en", 119, "1 min"],
    ["en", 3660, "1 h 1 min"],
    ["en", 90000, "1 d 1 h"],
    ["ru", 90000, "1 д 1 ч"],
    ["uk", 7200, "2 год 0 хв"],
  ])("duration %s %d → %s", (lang, s, text) => {
    setFormatLanguage(lang);
    expect(formatDuration(s)).toBe(text);
  });
});

describe("formatDay", () => {
  it("writes day and month name in the language's locale", () => {
    expect(formatDay("2026-03-07", "en")).toBe("March 7");
    expect(formatDay("2026-03-07")).toBe("7 марта");
    expect(formatDay("2026-03-07", "uk")).toBe("7 березня");
  });

  it("returns anything that is not a plain, real date unchanged", () => {
    for (const t of ["07.03.2026", "2026-3-7", "2026-03-07T10:00", "", "2026-02-30", "2026-13-01", "2026-00-10", "2025-02-29", "2026-04-31"]) {
      expect(formatDay(t, "en")).toBe(t);
    }
    expect(formatDay("2028-02-29", "en")).toBe("February 29");
  });

  it.each([
    ["the Discord time", (x: string) => formatDiscordTime(x, "en"), "2026-02-30T10:00:00Z", "2026-02-30T10:00:00Z"],
    ["the cabinet's short date", shortDate, "2026-02-30T10:00:00Z", ""],
  ])("%s never shows a day the calendar lacks as another one", (_name, format, text, shown) => {
    expect(format(text)).toBe(shown);
    expect(format("2026-02-28T10:00:00Z")).toMatch(/28/);
  });
});

describe("fillText", () => {
  it("fills known placeholders and leaves the others as written", () => {
    expect(fillText("{done} of {total}", { done: "1.0 GB" })).toBe("1.0 GB of {total}");
    expect(fillText("Game windows: {n} of {max}, {left} more available", { n: 1, max: 3, left: 2 })).toBe("Game windows: 1 of 3, 2 more available");
    expect(fillText("{a}{b_2} {c}", { a: 0, b_2: false })).toBe("0false {c}");
  });

  it("inserts values as plain text, never re-reading them as placeholders", () => {
    expect(fillText("{name}!", { name: "<b>{login}</b>", login: "x" })).toBe("<b>{login}</b>!");
  });
});

describe("formatCount", () => {
  // The page language decides the grouping, whatever language the browser itself runs in.
  it.each([
    ["ru", 1480, "1\u00a0480"],
    ["uk", 12345, "12\u00a0345"],
    ["en", 1480, "1,480"],
    ["en", 7, "7"],
  ])("%s: %d reads %s", (lang, n, text) => {
    expect(formatCount(n, lang)).toBe(text);
  });

  it("follows the page's format language when none is given", () => {
    setFormatLanguage("en");
    expect(formatCount(12345)).toBe("12,345");
    setFormatLanguage("ru");
    expect(formatCount(12345)).toBe("12\u00a0345");
  });
});
