import { describe, expect, it } from "vitest";
import fixture from "../fixtures/texts-given.json";
import { buildTexts, en, ru, textsFor, uk } from "../../src/i18n/texts";
import { linuxOverrideKeys } from "../../src/i18n/texts/linuxOverrides";
import { macOverrideKeys, macOverrides } from "../../src/i18n/texts/macOverrides";

type Triple = { ru: string; en: string; uk: string };
const given = fixture.given as Record<string, Triple>;
const mac = fixture.macOverrides as Record<string, Triple>;
const records = { ru, en, uk } as Record<string, Record<string, string>>;

// The placeholders the views fill; no other word in braces may appear in a text.
const placeholders = new Set(["n", "size", "v", "name", "login", "done", "total", "max", "left", "coins", "invited", "rewarded", "earned", "reason", "status"]);

describe("dictionaries", () => {
  it.each(["ru", "en", "uk"])("%s has exactly the keys of the key list, in its order", (lang) => {
    expect(Object.keys(records[lang])).toEqual(fixture.keys);
    expect(fixture.keys).toHaveLength(483);
  });

  it.each(["ru", "en", "uk"])("%s carries every given text byte for byte", (lang) => {
    const mismatches = Object.entries(given)
      .filter(([key, t]) => records[lang][key] !== t[lang as keyof Triple])
      .map(([key]) => key);
    expect(mismatches).toEqual([]);
    expect(Object.keys(given).length).toBe(152);
  });

  it.each(["ru", "en", "uk"])("%s texts are plain, non-empty and use only known placeholders, each once", (lang) => {
    for (const [key, text] of Object.entries(records[lang])) {
      expect(text.trim(), key).not.toBe("");
      expect(text, key).not.toMatch(/<[a-z/!]/i);
      const words = [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]);
      for (const w of words) expect(placeholders.has(w), `${key}: {${w}}`).toBe(true);
      expect(new Set(words).size, key).toBe(words.length);
    }
  });

  it("uses the same placeholders in all three languages", () => {
    const words = (t: string) => [...t.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();
    for (const key of fixture.keys) {
      expect(words(ru[key as keyof typeof ru]), key).toEqual(words(en[key as keyof typeof en]));
      expect(words(uk[key as keyof typeof uk]), key).toEqual(words(en[key as keyof typeof en]));
    }
  });
});

describe("macOS overrides", () => {
  it("are the eleven keys with the given texts", () => {
    expect([...macOverrideKeys]).toEqual(Object.keys(mac));
    for (const lang of ["ru", "en", "uk"] as const) {
      for (const key of macOverrideKeys) expect(macOverrides[lang][key]).toBe(mac[key][lang]);
    }
  });

  it("replace the base texts only when built for macOS", () => {
    const onMac = buildTexts(true);
    const elsewhere = buildTexts(false);
    for (const lang of ["ru", "en", "uk"] as const) {
      for (const key of macOverrideKeys) {
        expect(onMac[lang][key]).toBe(mac[key][lang]);
        expect(elsewhere[lang][key]).toBe(records[lang][key]);
      }
      expect(onMac[lang].play).toBe(records[lang].play);
    }
  });

  it("a language without a record falls back to English", () => {
    expect(textsFor("de").play).toBe("Play");
    expect(textsFor("uk").play).toBe("Грати");
  });
});

describe("Linux desktop overrides", () => {
  it("name no Windows service but the absent Defender, and leave the other texts as they are", () => {
    for (const lang of ["ru", "en", "uk"] as const) {
      const linux = textsFor(lang, "linux");
      const windows = textsFor(lang, "windows");
      for (const key of linuxOverrideKeys) {
        expect(linux[key], key).not.toBe(windows[key]);
        if (!key.startsWith("settingsDefender")) expect(linux[key], `${lang} ${key}`).not.toMatch(/Windows|Диспетчер/);
      }
      expect(windows).toBe(textsFor(lang));
      expect(linux.play).toBe(records[lang].play);
    }
  });
});
