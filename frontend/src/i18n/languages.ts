export type Lang = "ru" | "en" | "uk";

export const languages: readonly Lang[] = ["ru", "en", "uk"];

// The title bar shows the Ukrainian flag as "UA".
export const languageFlags: Record<Lang, string> = { ru: "RU", en: "EN", uk: "UA" };

export const langStorageKey = "vellmora_launcher_lang";

export function isLang(value: unknown): value is Lang {
  return value === "ru" || value === "en" || value === "uk";
}

// The interface language is also the game's; the client calls Ukrainian "ua".
export function clientLanguageCode(lang: string): string {
  return lang === "uk" ? "ua" : lang;
}

export function readStoredLang(): Lang | null {
  try {
    const v = window.localStorage.getItem(langStorageKey);
    return isLang(v) ? v : null;
  } catch {
    return null;
  }
}

export function storeLang(lang: Lang): void {
  try {
    window.localStorage.setItem(langStorageKey, lang);
  } catch {
    // The choice still holds for this run.
  }
}

// Only the first preferred language counts.
export function browserLanguage(nav: Pick<Navigator, "languages" | "language"> = navigator): Lang | null {
  const first = (nav.languages && nav.languages.length > 0 ? nav.languages[0] : nav.language) || "";
  const code = first.toLowerCase();
  if (code.startsWith("uk")) return "uk";
  if (code.startsWith("ru") || code.startsWith("be") || code.startsWith("kk")) return "ru";
  return null;
}

export function isMacUserAgent(ua: string): boolean {
  const s = ua.toLowerCase();
  return s.includes("macintosh") || s.includes("mac os x");
}
