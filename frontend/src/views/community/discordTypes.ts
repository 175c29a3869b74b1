// The site's Discord records as the community view reads them (the site's own keys).

export interface DiscordNews {
  id: string | number;
  author: string;
  at: string;
  text: string;
}

export interface DiscordEvent {
  id: string | number;
  name: string;
  start: string;
  interested: number;
  description?: string | null;
}

export interface DiscordData {
  members?: number | null;
  online?: number | null;
  inviteUrl?: string | null;
  news?: DiscordNews[];
  events?: DiscordEvent[];
}

export interface PersonalInvite {
  url: string;
  invited: number;
  rewarded: number;
}

export interface RoleSync {
  needRelink: boolean;
  roles: boolean;
  tagWorn: boolean;
  tagReward: number;
}

export interface CabinetLinks {
  links?: { discord?: boolean } | null;
}

const timeLocales: Record<string, string> = { en: "en-GB", uk: "uk-UA", ru: "ru-RU" };

// Day, short month, hours and minutes with two digits; a text that is no date stays as it came.
export function formatDiscordTime(iso: string, lang: string): string {
  const d = new Date(iso);
  if (typeof iso !== "string" || Number.isNaN(d.getTime())) return String(iso ?? "");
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
  if (isCount(r.tagReward) && r.tagReward > 0) line += ` · +${r.tagReward} VC`;
  return line;
}
