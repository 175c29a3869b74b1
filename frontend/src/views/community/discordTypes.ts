// The site's Discord records as the community view reads them (the site's own keys).
import { dayExists } from "../../i18n/format";
import { entries, flag, name, num, numOrNull, obj, rowKey, text, textOrNull } from "../../site/siteJson";

export interface DiscordNews {
  key: string;
  author: string;
  at: string;
  text: string;
}

export interface DiscordEvent {
  key: string;
  name: string;
  start: string;
  interested: number;
  description: string | null;
}

export interface DiscordData {
  members: number | null;
  online: number | null;
  inviteUrl: string | null;
  news: DiscordNews[];
  events: DiscordEvent[];
}

// Each field by its type: a mistyped field reads empty, and a news item without its text or an event
// without its name is skipped, so one bad value from the site never takes the whole view down.
export function readDiscordData(raw: unknown): DiscordData {
  const d = obj(raw);
  return {
    members: numOrNull(d.members),
    online: numOrNull(d.online),
    inviteUrl: textOrNull(d.inviteUrl),
    news: entries(d.news, (n, i) => {
      const body = name(n.text);
      return body === null ? null : { key: rowKey(n.id, i), author: text(n.author), at: text(n.at), text: body };
    }, (n) => n.key),
    events: entries(d.events, (e, i) => {
      const title = name(e.name);
      if (title === null) return null;
      return { key: rowKey(e.id, i), name: title, start: text(e.start), interested: num(e.interested), description: textOrNull(e.description) };
    }, (e) => e.key),
  };
}

export interface PersonalInvite {
  url: string;
  invited: number;
  rewarded: number;
}

// No invitation block without an address to copy.
export function readInvite(raw: unknown): PersonalInvite | null {
  const d = obj(raw);
  const url = name(d.url);
  return url === null ? null : { url, invited: num(d.invited), rewarded: num(d.rewarded) };
}

export interface RoleSync {
  needRelink: boolean;
  roles: boolean;
  tagWorn: boolean;
  tagReward: number;
}

// A synchronisation's answer by type: only a real true counts as yes, so a text "false" from the site reads
// as no, and a reward that is no count reads as none.
export function readRoleSync(raw: unknown): RoleSync {
  const r = obj(raw);
  return { needRelink: flag(r.needRelink), roles: flag(r.roles), tagWorn: flag(r.tagWorn), tagReward: num(r.tagReward) };
}

const timeLocales: Record<string, string> = { en: "en-GB", uk: "uk-UA", ru: "ru-RU" };

// Day, short month, hours and minutes with two digits; a text that is no date stays as it came.
export function formatDiscordTime(iso: string, lang: string): string {
  const d = new Date(iso);
  if (typeof iso !== "string" || Number.isNaN(d.getTime()) || !dayExists(iso)) return String(iso ?? "");
  return d.toLocaleString(timeLocales[lang] ?? "ru-RU", { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
}

export function isCount(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

// The result line of a role synchronisation; a relink request says nothing else.
export function roleSyncLine(r: RoleSync, guildTag: boolean, t: {
  discordRelink: string;
  discordRolesDone: string;
  discordRolesOff: string;
  discordTagOn: string;
  discordTagOff: string;
}): string {
  if (r.needRelink) return t.discordRelink;
  let line = r.roles ? t.discordRolesDone : t.discordRolesOff;
  if (guildTag) line += " · " + (r.tagWorn ? t.discordTagOn : t.discordTagOff);
  if (r.tagReward > 0) line += ` · +${r.tagReward} VC`;
  return line;
}
