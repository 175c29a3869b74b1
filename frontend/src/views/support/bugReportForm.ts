// The bug report form: categories per language, the limits, and the attachment list.
import type { Lang } from "../../i18n/languages";

export interface BugCategory {
  id: string;
  label: string;
  subs: { id: string; label: string }[];
}

type Labels = Record<Lang, string>;
const L = (ru: string, en: string, uk: string): Labels => ({ ru, en, uk });

const table: { id: string; label: Labels; subs: { id: string; label: Labels }[] }[] = [
  {
    id: "CLIENT",
    label: L("Клиент / Лаунчер", "Client / Launcher", "Клієнт / Лаунчер"),
    subs: [
      { id: "client_bug", label: L("Ошибка или вылет", "Bug or Crash", "Помилка або виліт") },
      { id: "client_visual", label: L("Графика и визуал", "Graphics & Visuals", "Графіка та візуал") },
      { id: "client_idea", label: L("Предложение", "Suggestion", "Пропозиція") },
    ],
  },
  {
    id: "SERVER",
    label: L("Игровой сервер", "Game Server", "Ігровий сервер"),
    subs: [
      { id: "server_bug", label: L("Баг механики или квеста", "Mechanic or Quest Bug", "Баг механіки або квесту") },
      { id: "server_balance", label: L("Баланс и геймплей", "Balance & Gameplay", "Баланс та геймплей") },
      { id: "server_economy", label: L("Экономика", "Economy", "Економіка") },
      { id: "server_idea", label: L("Предложение", "Suggestion", "Пропозиція") },
    ],
  },
  {
    id: "ACCOUNT",
    label: L("Аккаунт и доступ", "Account & Access", "Акаунт та доступ"),
    subs: [
      { id: "acc_login", label: L("Не могу войти", "Cannot Log In", "Не можу увійти") },
      { id: "acc_recovery", label: L("Восстановление доступа", "Account Recovery", "Відновлення доступу") },
      { id: "acc_other", label: L("Другое", "Other", "Інше") },
    ],
  },
  {
    id: "ADMIN",
    label: L("Администрация", "Administration", "Адміністрація"),
    subs: [
      { id: "adm_complaint", label: L("Жалоба", "Complaint", "Скарга") },
      { id: "adm_question", label: L("Вопрос или прочее", "Question or Inquiries", "Питання або інше") },
    ],
  },
];

// A language without labels of its own reads the Russian ones.
export function bugCategories(lang: string): BugCategory[] {
  const code: Lang = lang === "en" || lang === "uk" ? lang : "ru";
  return table.map((c) => ({ id: c.id, label: c.label[code], subs: c.subs.map((s) => ({ id: s.id, label: s.label[code] })) }));
}

export function firstSubcategory(categoryId: string): string {
  return table.find((c) => c.id === categoryId)?.subs[0]?.id ?? "";
}

export const subjectMax = 160;
export const subjectMin = 3;
export const descriptionMax = 8000;
export const descriptionMin = 5;
export const maxReportFiles = 6;
export const reportFileExtensions = ["png", "jpg", "jpeg", "webp", "gif", "txt", "log", "json"];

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
