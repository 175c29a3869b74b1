import { isMacUserAgent, type Lang } from "../languages";
import { en, type TextKey, type Texts } from "./en";
import { macOverrides } from "./macOverrides";
import { ru } from "./ru";
import { uk } from "./uk";

export type { TextKey, Texts };
export { en, ru, uk };

const baseTexts: Record<Lang, Texts> = { ru, en, uk };

export function buildTexts(onMac: boolean): Record<Lang, Texts> {
  if (!onMac) return baseTexts;
  return {
    ru: { ...ru, ...macOverrides.ru },
    en: { ...en, ...macOverrides.en },
    uk: { ...uk, ...macOverrides.uk },
  };
}

// Decided once when the page loads.
export const isMac = typeof navigator !== "undefined" && isMacUserAgent(navigator.userAgent || "");
export const texts: Record<Lang, Texts> = buildTexts(isMac);

// A language without a record falls back to English.
export function textsFor(lang: string): Texts {
  return Object.prototype.hasOwnProperty.call(texts, lang) ? texts[lang as Lang] : texts.en;
}
