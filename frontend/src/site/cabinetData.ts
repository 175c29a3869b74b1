// The cabinet record and the rankings record as the views read them from the site's replies.
import { readAccounts } from "./gameAccounts";
import { entries, flag, name, num, obj, rowKey, text, textOrNull } from "./siteJson";
import { formatCount } from "../i18n/format";
import { siteResources, useSiteResource, type SiteCacheView } from "./siteCache";

export interface CabinetCharacter {
  name: string;
  level: number;
  className: string;
  online: boolean;
  noble: boolean;
}

export interface CabinetAccount {
  login: string;
  characters: CabinetCharacter[];
}

export interface CabinetTicket {
  id: number;
  subject: string;
  status: string;
  open: boolean;
  answered: boolean;
}

export interface CabinetData {
  site: string | null;
  user: { name: string | null; email: string | null; group: string; createdAt: string };
  coins: number;
  referral: { link: string; invited: number; earned: number };
  links: { discord: boolean; telegram: boolean };
  accounts: CabinetAccount[];
  warehouse: { id: string; name: string; count: number; enchant: number }[];
  warehouseCount: number;
  promos: { id: string; code: string; rewardDescription: string | null; redeemedAt: string }[];
  tickets: CabinetTicket[];
  modules: { warehouse: boolean; exchange: boolean; unstuck: boolean };
}

export function readCabinet(data: unknown): CabinetData {
  const d = obj(data);
  const user = obj(d.user);
  const referral = obj(d.referral);
  const links = obj(d.links);
  const modules = obj(d.modules);
  return {
    site: textOrNull(d.site) || null,
    user: {
      name: textOrNull(user.name),
      email: textOrNull(user.email),
      group: text(user.group),
      createdAt: text(user.createdAt),
    },
    coins: num(d.coins),
    referral: { link: text(referral.link), invited: num(referral.invited), earned: num(referral.earned) },
    links: { discord: flag(links.discord), telegram: flag(links.telegram) },
    // An item or promo code without its name and a ticket without its number or its subject name nothing
    // the player could act on: they are skipped, as accounts and characters are.
    accounts: readAccounts(d.accounts, (c, charName) => ({
      name: charName,
      level: num(c.level),
      className: text(c.className),
      online: flag(c.online),
      noble: flag(c.noble),
    })),
    warehouse: entries(d.warehouse, (w, i) => {
      const itemName = name(w.name);
      return itemName === null ? null : { id: rowKey(w.id, i), name: itemName, count: num(w.count), enchant: num(w.enchant) };
    }, (w) => w.id),
    warehouseCount: num(d.warehouseCount),
    promos: entries(d.promos, (p, i) => {
      const code = name(p.code);
      if (code === null) return null;
      return { id: rowKey(p.id, i), code, rewardDescription: textOrNull(p.rewardDescription), redeemedAt: text(p.redeemedAt) };
    }, (p) => p.id),
    tickets: entries(d.tickets, (tk) => {
      const subject = name(tk.subject);
      if (!Number.isSafeInteger(tk.id) || subject === null) return null;
      return { id: tk.id as number, subject, status: text(tk.status), open: flag(tk.open), answered: flag(tk.answered) };
    }, (tk) => tk.id),
    modules: { warehouse: flag(modules.warehouse), exchange: flag(modules.exchange), unstuck: flag(modules.unstuck) },
  };
}

// The cabinet record as the views read it; null until the site has answered once.
export function useCabinetRecord(enabled: boolean): SiteCacheView<CabinetData> {
  return useSiteResource(siteResources.cabinet, readCabinet, enabled);
}

export type RankBoard = "pvp" | "pk" | "clans" | "olympiad" | "castles";

export interface RankRow {
  place: string;
  name: string;
  detail: string;
  value: string;
}

interface RankEntry {
  rank: number;
  name: string;
  className: string;
  level: number;
  score: number;
  members: number;
  ownerClan: string | null;
}

export type Rankings = Record<RankBoard, RankEntry[]>;

// Every board by its fields' types; a row without its name is skipped. The olympiad names its
// characters `charName`, and each board keeps its score under its own key.
export function readRankings(data: unknown): Rankings {
  const d = obj(data);
  const board = (key: RankBoard, nameKey: string, scoreKey: string) =>
    entries(d[key], (r) => {
      const rowName = name(r[nameKey]);
      if (rowName === null) return null;
      return {
        rank: num(r.rank),
        name: rowName,
        className: text(r.className),
        level: num(r.level),
        score: num(r[scoreKey]),
        members: num(r.membersCount),
        ownerClan: textOrNull(r.ownerClan),
      };
    });
  return {
    pvp: board("pvp", "name", "pvp"),
    pk: board("pk", "name", "pk"),
    clans: board("clans", "name", "reputation"),
    olympiad: board("olympiad", "charName", "points"),
    castles: board("castles", "name", ""),
  };
}

// One board as four display columns. `lvl` is the level word of the interface language; `noOwner` the text
// for a castle without a clan.
export function rankRows(data: Rankings, board: RankBoard, lvl: string, noOwner: string): RankRow[] {
  const rows = data[board];
  switch (board) {
    case "pvp":
    case "pk":
      return rows.map((r) => ({ place: String(r.rank), name: r.name, detail: `${r.className} · ${r.level}`, value: String(r.score) }));
    case "clans":
      return rows.map((r) => ({
        place: String(r.rank),
        name: r.name,
        detail: `${lvl} ${r.level} · ${r.members}`,
        value: formatCount(r.score),
      }));
    case "olympiad":
      return rows.map((r) => ({ place: String(r.rank), name: r.name, detail: r.className, value: String(r.score) }));
    case "castles":
      return rows.map((r, i) => ({ place: String(i + 1), name: r.name, detail: r.ownerClan ?? noOwner, value: "" }));
  }
}

export function openTicketCount(data: CabinetData | null): number {
  return data ? data.tickets.filter((tk) => tk.open).length : 0;
}
