// The bug report form: categories per language, the limits, and the attachment list.
import type { Lang } from "../../i18n/languages";

export interface BugCategory {
  id: string;
  label: string;
  subs: { id: string; label: string }[];
}

// One row per entry, its labels in Russian, English and Ukrainian. A row whose id is in capitals opens a
// category; the rows under it, up to the next such row, are its subcategories (the first is the default).
const rows: [id: string, ru: string, en: string, uk: string][] = [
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

const column: Record<Lang, 1 | 2 | 3> = { ru: 1, en: 2, uk: 3 };

// A language without labels of its own reads the Russian ones.
export function bugCategories(lang: string): BugCategory[] {
  const at = column[lang === "en" || lang === "uk" ? lang : "ru"];
  const categories: BugCategory[] = [];
  for (const row of rows) {
    const entry = { id: row[0], label: row[at] };
    if (row[0] === row[0].toUpperCase()) categories.push({ ...entry, subs: [] });
    else categories[categories.length - 1].subs.push(entry);
  }
  return categories;
}

export function firstSubcategory(categoryId: string): string {
  return bugCategories("ru").find((c) => c.id === categoryId)?.subs[0]?.id ?? "";
}

export const subjectMax = 160;
export const subjectMin = 3;
export const descriptionMax = 8000;
export const descriptionMin = 5;
export const maxReportFiles = 6;
export const reportFileExtensions = ["png", "jpg", "jpeg", "webp", "gif", "txt", "log", "json"];

// The dialog's filters: the kinds the report takes, and every file for a name the first does not match
// (the extension "*" is every file to the shell's dialog).
export function reportFileFilters(t: { bugReportFiles: string; bugReportAllFiles: string }) {
  return [
    { name: t.bugReportFiles, extensions: reportFileExtensions },
    { name: t.bugReportAllFiles, extensions: ["*"] },
  ];
}

export interface SendGate {
  subject: string;
  description: string;
  sending: boolean;
  noAccount: boolean;
}

export function canSend(g: SendGate): boolean {
  return g.subject.trim().length >= subjectMin && g.description.trim().length >= descriptionMin && !g.sending && !g.noAccount;
}

// The dialog answers none (cancelled), one path or several; the list keeps its first six entries.
export function addChosenFiles(listed: string[], chosen: null | string | string[]): string[] {
  if (chosen === null || chosen === undefined) return listed;
  const added = (Array.isArray(chosen) ? chosen : [chosen]).filter((p) => typeof p === "string" && p !== "");
  return [...listed, ...added].slice(0, maxReportFiles);
}

export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}
