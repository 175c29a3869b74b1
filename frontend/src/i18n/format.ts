import type { Lang } from "./languages";

interface Units {
  sizes: [string, string, string, string, string];
  perSecond: string;
  s: string;
  min: string;
  h: string;
  d: string;
  decimalComma: boolean;
}

const units: Record<Lang, Units> = {
  ru: { sizes: ["Б", "КБ", "МБ", "ГБ", "ТБ"], perSecond: "/с", s: "с", min: "мин", h: "ч", d: "д", decimalComma: true },
  en: { sizes: ["B", "KB", "MB", "GB", "TB"], perSecond: "/s", s: "s", min: "min", h: "h", d: "d", decimalComma: false },
  uk: { sizes: ["Б", "КБ", "МБ", "ГБ", "ТБ"], perSecond: "/с", s: "с", min: "хв", h: "год", d: "д", decimalComma: true },
};

// The locale of each page language, for dates and digit grouping: never the browser's own.
const locales: Record<string, string> = { ru: "ru-RU", en: "en-US", uk: "uk-UA" };

// One page-wide value: the state hook keeps it in step with the interface language.
let formatLang: Lang = "ru";

export function setFormatLanguage(code: string): void {
  formatLang = Object.prototype.hasOwnProperty.call(units, code) ? (code as Lang) : "ru";
}

export function getFormatLanguage(): Lang {
  return formatLang;
}

export function formatBytes(n: number): string {
  return formatBytesIn(formatLang, n);
}

// A size in the units of `lang` (a code without units writes Russian ones, as the formatter does).
export function formatBytesIn(lang: string, n: number): string {
  const u = units[Object.prototype.hasOwnProperty.call(units, lang) ? (lang as Lang) : "ru"];
  if (!(n > 0)) return `0 ${u.sizes[0]}`;
  // Counted by comparison rather than log(): log ratios land just below whole powers.
  let e = 0;
  while (e < 4 && n >= 1024 ** (e + 1)) e++;
  let text = (n / 1024 ** e).toFixed(e === 0 ? 0 : 1);
  if (u.decimalComma) text = text.replace(".", ",");
  return `${text} ${u.sizes[e]}`;
}

// A count with the page language's digit grouping.
export function formatCount(n: number, lang: string = formatLang): string {
  return new Intl.NumberFormat(locales[lang] ?? "ru-RU").format(n);
}

export function formatSpeed(bytesPerSecond: number): string {
  return formatBytes(bytesPerSecond) + units[formatLang].perSecond;
}

export function formatEta(secs: number): string {
  const u = units[formatLang];
  if (!(secs > 0)) return "—";
  const s = Math.floor(secs);
  if (s < 60) return `${s} ${u.s}`;
  if (s < 3600) return `${Math.floor(s / 60)} ${u.min} ${s % 60} ${u.s}`;
  return `${Math.floor(s / 3600)} ${u.h} ${Math.floor((s % 3600) / 60)} ${u.min}`;
}

export function formatDuration(secs: number): string {
  const u = units[formatLang];
  const s = Math.max(0, Math.round(Number.isFinite(secs) ? secs : 0));
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (d > 0) return `${d} ${u.d} ${h} ${u.h}`;
  if (h > 0) return `${h} ${u.h} ${m} ${u.min}`;
  return `${Math.max(1, m)} ${u.min}`;
}

// False for a text that begins with a day the calendar lacks, such as 2026-02-30: the date type would
// roll it into the next month and show a day the site never sent. Texts without that beginning pass.
export function dayExists(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (!m) return true;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return month >= 1 && month <= 12 && day >= 1 && day <= new Date(Date.UTC(year, month, 0)).getUTCDate();
}

export function formatDay(text: string, lang: string = "ru"): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m || !dayExists(text)) return text;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return date.toLocaleDateString(locales[lang] ?? "ru-RU", { day: "numeric", month: "long" });
}
