// Knowledge-base records as the sheets read them, and the orderings the sheets show.
import { entries, name, num, numOrNull, obj, text, type Json } from "../../site/siteJson";

export interface KbItem {
  id: number;
  n: string;
  g: string;
  ic: string;
}

export interface KbMob {
  id: number;
  n: string;
  l: number;
}

export interface KbDrop {
  id: number;
  n: string;
  l: number;
  chance: number;
  place: string;
}

export interface KbLoot {
  id: number;
  n: string;
  ic: string;
  chance: number;
  min: number | null;
  max: number | null;
}

export interface KbPlace {
  n: string;
  from: number;
  to: number;
  xpKill: number;
}

export const kbItemLimit = 8;

// The id a sheet opens by: a non-negative integer of at most ten digits, the only ids that make a sheet
// path; anything else opens nothing.
export function sheetId(v: unknown): number | null {
  if (typeof v !== "number" || !Number.isSafeInteger(v) || v < 0 || String(v).length > 10) return null;
  return v;
}

// Every row of a sheet or a search needs its name and an id its sheet opens by; any other row is skipped,
// never drawn as a row whose sheet could not be read.
export function readItems(data: unknown): KbItem[] {
  return entries(obj(data).items, (i) => {
    const n = name(i.n);
    const id = sheetId(i.id);
    return n === null || id === null ? null : { id, n, g: text(i.g), ic: text(i.ic) };
  }).slice(0, kbItemLimit);
}

export function readMobs(data: unknown): KbMob[] {
  return entries(obj(data).mobs, (m) => {
    const n = name(m.n);
    const id = sheetId(m.id);
    return n === null || id === null ? null : { id, n, l: num(m.l) };
  }).slice(0, kbItemLimit);
}

function readDrop(d: Json): KbDrop | null {
  const n = name(d.n);
  const id = sheetId(d.id);
  return n === null || id === null ? null : { id, n, l: num(d.l), chance: num(d.chance), place: text(d.place) };
}

function readLoot(d: Json): KbLoot | null {
  const n = name(d.n);
  const id = sheetId(d.id);
  return n === null || id === null ? null : { id, n, ic: text(d.ic), chance: num(d.chance), min: numOrNull(d.min), max: numOrNull(d.max) };
}

const byChance = <T extends { chance: number }>(a: T, b: T) => b.chance - a.chance;

// An item's sources: highest chance first, one row per monster name, at most six.
export function topSources(drops: KbDrop[]): KbDrop[] {
  const seen = new Set<string>();
  const out: KbDrop[] = [];
  for (const d of [...drops].sort(byChance)) {
    if (seen.has(d.n)) continue;
    seen.add(d.n);
    out.push(d);
    if (out.length === 6) break;
  }
  return out;
}

export function topLoot(items: KbLoot[], limit: number): KbLoot[] {
  return [...items].sort(byChance).slice(0, limit);
}

export interface ItemSheetData {
  item: { n: string; g: string; ic: string };
  drops: KbDrop[];
  spoils: KbDrop[];
}

export function readItemSheet(data: unknown): ItemSheetData {
  const d = obj(data);
  const item = obj(d.item);
  return {
    item: { n: text(item.n), g: text(item.g), ic: text(item.ic) },
    drops: topSources(entries(d.drops, readDrop)),
    spoils: topSources(entries(d.spoils, readDrop)),
  };
}

export interface MobSheetData {
  mob: { n: string; l: number; place: string; hp: number | null; xp: number | null; sp: number | null };
  drops: KbLoot[];
  spoils: KbLoot[];
}

export function readMobSheet(data: unknown): MobSheetData {
  const d = obj(data);
  const mob = obj(d.mob);
  const loc = Array.isArray(mob.loc) ? mob.loc : [];
  const groupItems = entries(d.groups, (g) => g).flatMap((g) => entries(g.items, readLoot));
  return {
    mob: { n: text(mob.n), l: num(mob.l), place: text(loc[0]), hp: numOrNull(mob.hp), xp: numOrNull(mob.xp), sp: numOrNull(mob.sp) },
    drops: topLoot(groupItems, 8),
    spoils: topLoot(entries(d.spoils, readLoot), 6),
  };
}

export function readPlaces(data: unknown): KbPlace[] {
  return entries(obj(data).places, (p) => {
    const n = name(p.n);
    const lv = Array.isArray(p.lv) ? p.lv : [];
    return n === null ? null : { n, from: num(lv[0]), to: num(lv[1]), xpKill: num(p.xpKill) };
  }).slice(0, 8);
}

// The grade shown in capitals; "none" and empty mean no grade.
export function gradeLabel(g: string): string {
  return g && g !== "none" ? g.toUpperCase() : "";
}

// A stack range only when it says more than one piece.
export function lootName(l: KbLoot): string {
  if (l.min !== null && l.max !== null && l.max > 1) return `${l.n} ×${l.min}–${l.max}`;
  return l.n;
}

export function formatChance(c: number): string {
  const digits = c >= 10 ? 0 : c >= 1 ? 1 : c >= 0.1 ? 2 : 3;
  return `${c.toFixed(digits)}%`;
}

// Sheet ids reach the proxy as path digits.
export function sheetPath(kind: "item" | "mob", id: unknown): string | null {
  const digits = sheetId(id);
  return digits === null ? null : `/api/knowledge-base/${kind}/${digits}`;
}

export const levelKey = "vy.kb.level.v1";
export const levelMin = 1;
export const levelMax = 85;
const levelDefault = 20;

// A typed or stored level limited to 1..85; none for an empty, zero or unreadable text.
function parseLevel(raw: string): number | null {
  const n = Math.trunc(Number(raw));
  if (raw.trim() === "" || !Number.isFinite(n) || n === 0) return null;
  return Math.min(levelMax, Math.max(levelMin, n));
}

export function levelFromInput(raw: string): number {
  return parseLevel(raw) ?? levelMin;
}

export function readStoredLevel(): number {
  try {
    const raw = window.localStorage.getItem(levelKey);
    return (raw === null ? null : parseLevel(raw)) ?? levelDefault;
  } catch {
    return levelDefault;
  }
}

export function storeLevel(level: number): void {
  try {
    window.localStorage.setItem(levelKey, String(level));
  } catch {
    // A level that is not kept only means the next start begins at the default.
  }
}
