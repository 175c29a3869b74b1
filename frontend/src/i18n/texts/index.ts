import { isMacUserAgent, type Lang } from "../languages";
import { en, type TextKey, type Texts } from "./en";
import { linuxOverrides } from "./linuxOverrides";
import { macOverrides } from "./macOverrides";
import { ru } from "./ru";
import { uk } from "./uk";

export type { TextKey, Texts };
export { en, ru, uk };

// The language of each record the page draws with: a kept text said in a record takes its sizes, counts and
// Russian-only words from the record's own language.
const recordLanguage = new WeakMap<Texts, Lang>();
function known(table: Record<Lang, Texts>): Record<Lang, Texts> {
  for (const lang of Object.keys(table) as Lang[]) recordLanguage.set(table[lang], lang);
  return table;
}

export function languageOf(t: Texts): Lang | undefined {
  return recordLanguage.get(t);
}

const baseTexts: Record<Lang, Texts> = known({ ru, en, uk });

export function buildTexts(onMac: boolean): Record<Lang, Texts> {
  if (!onMac) return baseTexts;
  return known({
    ru: { ...ru, ...macOverrides.ru },
    en: { ...en, ...macOverrides.en },
    uk: { ...uk, ...macOverrides.uk },
  });
}

// Decided once when the page loads.
export const isMac = typeof navigator !== "undefined" && isMacUserAgent(navigator.userAgent || "");
export const texts: Record<Lang, Texts> = buildTexts(isMac);

// The desktop whose services the back end uses (`desktop` of `app_info`): on a Linux desktop the texts
// that name Windows services say what is there instead.
const linuxTexts: Record<Lang, Texts> = known({
  ru: { ...texts.ru, ...linuxOverrides.ru },
  en: { ...texts.en, ...linuxOverrides.en },
  uk: { ...texts.uk, ...linuxOverrides.uk },
});

// A language without a record falls back to English.
export function textsFor(lang: string, desktop: string | null = null): Texts {
  const table = desktop === "linux" ? linuxTexts : texts;
  return Object.prototype.hasOwnProperty.call(table, lang) ? table[lang as Lang] : table.en;
}
