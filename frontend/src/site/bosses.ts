// The boss records of the site's knowledge base and the rules that place, filter and order them. The
// boss tracker draws from these, and the favourite-boss alerts compare statuses by the same rule.
import { entries, flag, name, num, numOrNull, obj, text, textOrNull } from "./siteJson";

export interface BossState {
  alive: boolean;
  from: number;
  to: number;
}

export interface BossInfo {
  id: number;
  n: string;
  l: number;
  t: string;
  place?: string | null;
  rsp?: [number, number] | null;
  state?: BossState | null;
}

export interface BossesData {
  live: boolean;
  bosses: BossInfo[];
}

export type BossStatus = "alive" | "window" | "later" | "unknown";
export type BossTab = "fav" | "epic" | "all";

// The end of the window is deliberately not compared: the site decides when a window is over.
export function bossStatus(boss: BossInfo, now: number): BossStatus {
  const state = boss.state;
  if (!state) return "unknown";
  if (state.alive) return "alive";
  if (!state.from || !state.to) return "unknown";
  return now >= state.from ? "window" : "later";
}

export function isEpic(boss: BossInfo): boolean {
  return boss.t === "grand";
}

// Each boss by its fields' types; a boss without a name is skipped (the name is what favourites hold).
export function readBosses(raw: unknown): BossesData {
  const d = obj(raw);
  return {
    live: flag(d.live),
    bosses: entries(d.bosses, (b, i) => {
      const n = name(b.n);
      if (n === null) return null;
      const rsp = Array.isArray(b.rsp) ? b.rsp.map(numOrNull) : [];
      const state = b.state == null ? null : obj(b.state);
      return {
        id: typeof b.id === "number" ? b.id : -1 - i,
        n,
        l: num(b.l),
        t: text(b.t),
        place: textOrNull(b.place),
        rsp: rsp.length === 2 && rsp[0] !== null && rsp[1] !== null ? [rsp[0], rsp[1]] : null,
        state: state && { alive: flag(state.alive), from: num(state.from), to: num(state.to) },
      };
    }, (b) => b.id),
  };
}

export function bossList(data: BossesData | null | undefined): BossInfo[] {
  return data?.bosses ?? [];
}

// A search text finds by name or place in every tab; without one the tab decides.
export function filterBosses(bosses: BossInfo[], tab: BossTab, search: string, favorites: string[]): BossInfo[] {
  const needle = search.trim().toLowerCase();
  if (needle) {
    return bosses.filter(
      (b) => b.n.toLowerCase().includes(needle) || (b.place ?? "").toLowerCase().includes(needle),
    );
  }
  if (tab === "fav") {
    const fav = new Set(favorites);
    return bosses.filter((b) => fav.has(b.n));
  }
  if (tab === "epic") return bosses.filter(isEpic);
  return bosses;
}

export interface BossGroups {
  alive: BossInfo[];
  window: BossInfo[];
  later: BossInfo[];
  unknown: BossInfo[];
}

// Array.prototype.sort is stable, so bosses that compare equal keep the site's order.
export function groupBosses(bosses: BossInfo[], now: number): BossGroups {
  const groups: BossGroups = { alive: [], window: [], later: [], unknown: [] };
  for (const b of bosses) groups[bossStatus(b, now)].push(b);
  const by = (key: (b: BossInfo) => number) => (a: BossInfo, b: BossInfo) => key(a) - key(b);
  groups.alive.sort(by((b) => b.l));
  groups.window.sort(by((b) => b.state!.to));
  groups.later.sort(by((b) => b.state!.from));
  groups.unknown.sort(by((b) => b.l));
  return groups;
}

// The start tab: favourites when there are any, else the epic bosses.
export function initialBossTab(favorites: string[]): BossTab {
  return favorites.length > 0 ? "fav" : "epic";
}

// The name is removed when present, else added at the end.
export function toggleFavorite(favorites: string[], name: string): string[] {
  return favorites.includes(name) ? favorites.filter((n) => n !== name) : [...favorites, name];
}
