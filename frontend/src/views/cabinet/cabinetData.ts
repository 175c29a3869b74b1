// The cabinet record and the rankings record as the views read them from the site's replies.
import { flag, list, num, obj, rowKey, text, textOrNull } from "../../site/siteJson";
import { formatCount } from "../../i18n/format";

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
    accounts: list(d.accounts).map((a) => ({
      login: text(a.login),
      characters: list(a.characters).map((c) => ({
        name: text(c.name),
        level: num(c.level),
        className: text(c.className),
        online: flag(c.online),
        noble: flag(c.noble),
      })),
    })),
    warehouse: list(d.warehouse).map((w, i) => ({
      id: rowKey(w.id, i),
      name: text(w.name),
      count: num(w.count),
      enchant: num(w.enchant),
    })),
    warehouseCount: num(d.warehouseCount),
    promos: list(d.promos).map((p, i) => ({
      id: rowKey(p.id, i),
      code: text(p.code),
      rewardDescription: textOrNull(p.rewardDescription),
      redeemedAt: text(p.redeemedAt),
    })),
    tickets: list(d.tickets).map((tk) => ({
      id: num(tk.id),
      subject: text(tk.subject),
      status: text(tk.status),
      open: flag(tk.open),
      answered: flag(tk.answered),
    })),
    modules: { warehouse: flag(modules.warehouse), exchange: flag(modules.exchange), unstuck: flag(modules.unstuck) },
  };
}

export type RankBoard = "pvp" | "pk" | "clans" | "olympiad" | "castles";
export const rankBoards: RankBoard[] = ["pvp", "pk", "clans", "olympiad", "castles"];

export interface RankRow {
  place: string;
  name: string;
  detail: string;
  value: string;
}

// One board as four display columns. `lvl` is the level word of the interface language; `noOwner` the text
// for a castle without a clan.
export function rankRows(data: unknown, board: RankBoard, lvl: string, noOwner: string): RankRow[] {
  const rows = list(obj(data)[board]);
  const n = (v: unknown) => String(num(v));
  switch (board) {
    case "pvp":
    case "pk":
      return rows.map((r) => ({ place: n(r.rank), name: text(r.name), detail: `${text(r.className)} · ${n(r.level)}`, value: n(r[board]) }));
    case "clans":
      return rows.map((r) => ({
        place: n(r.rank),
        name: text(r.name),
        detail: `${lvl} ${n(r.level)} · ${n(r.membersCount)}`,
        value: formatCount(num(r.reputation)),
      }));
    case "olympiad":
      return rows.map((r) => ({ place: n(r.rank), name: text(r.charName), detail: text(r.className), value: n(r.points) }));
    case "castles":
      return rows.map((r, i) => ({
        place: String(i + 1),
        name: text(r.name),
        detail: textOrNull(r.ownerClan) ?? noOwner,
        value: "",
      }));
  }
}

export function openTicketCount(data: CabinetData | null): number {
  return data ? data.tickets.filter((tk) => tk.open).length : 0;
}
