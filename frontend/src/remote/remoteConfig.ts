import { useEffect, useState } from "react";
import { api } from "../bridge/api";
import { defaultInviteCode } from "../lib/discordInvite";
// The Discord application of the presence; the site sends it, builds may preset it.
export const configuredDiscordAppId = (import.meta.env.VITE_DISCORD_APP_ID as string | undefined) ?? "";

export interface RemoteUiConfig {
  tabs: { news: boolean; kb: boolean; bosses: boolean; discord: boolean; cabinet: boolean };
  cabinet: {
    accounts: boolean;
    bonuses: boolean;
    rankings: boolean;
    support: boolean;
    profile: boolean;
    sos: boolean;
    promo: boolean;
    passwordChange: boolean;
  };
  notifications: { bosses: boolean; serverStatus: boolean; patchNotes: boolean; gameUpdates: boolean };
  discord: {
    inviteCode: string;
    newsChannel: string;
    presence: boolean;
    linkedRoles: boolean;
    guildTag: boolean;
    scheduledEvents: boolean;
    activity: boolean;
    invites: boolean;
    inviteRewardCoins: number;
    guildTagRewardCoins: number;
    appId: string;
  };
  banner: { enabled: boolean; level: string; text: { ru: string; en: string; uk: string }; url: string };
  minVersion: string;
}

export function makeDefaultRemoteConfig(): RemoteUiConfig {
  return {
    tabs: { news: true, kb: true, bosses: true, discord: true, cabinet: true },
    cabinet: {
      accounts: true,
      bonuses: true,
      rankings: true,
      support: true,
      profile: true,
      sos: true,
      promo: true,
      passwordChange: true,
    },
    notifications: { bosses: true, serverStatus: true, patchNotes: true, gameUpdates: true },
    discord: {
      inviteCode: defaultInviteCode,
      newsChannel: "",
      presence: true,
      linkedRoles: true,
      guildTag: true,
      scheduledEvents: true,
      activity: true,
      invites: true,
      inviteRewardCoins: 0,
      guildTagRewardCoins: 0,
      appId: "",
    },
    banner: { enabled: false, level: "info", text: { ru: "", en: "", uk: "" }, url: "" },
    minVersion: "",
  };
}

export const defaultRemoteConfig: RemoteUiConfig = makeDefaultRemoteConfig();

export const remoteConfigKey = "vy.remote-config.v1";
export const remoteConfigPath = "/api/launcher/config";
export const remoteConfigPeriodMs = 600_000;

type JsonObject = Record<string, unknown>;

function isObject(v: unknown): v is JsonObject {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// Names that would reach the prototype chain of the result are never merged, whatever the site sends.
const unsafeKeys = new Set(["__proto__", "constructor", "prototype"]);

// The site's values read leaf by leaf by the type of the default in their place: a record is read field by
// field, a leaf of the default's type is taken, and anything else (a flag sent as "false", a text sent as a
// number, a name the defaults do not know) leaves the default, as if the site had not sent it.
export function deepMerge<T>(base: T, over: unknown): T {
  if (!isObject(over) || !isObject(base)) return base;
  const out: JsonObject = { ...base };
  for (const key of Object.keys(base)) {
    if (unsafeKeys.has(key) || !Object.prototype.hasOwnProperty.call(over, key)) continue;
    const b = base[key];
    const o = over[key];
    if (isObject(b)) out[key] = deepMerge(b, o);
    else if (sameLeafType(b, o)) out[key] = o;
  }
  return out as T;
}

function sameLeafType(base: unknown, over: unknown): boolean {
  return typeof over === typeof base && (typeof over !== "number" || Number.isFinite(over));
}

export function mergeRemote(over: unknown): RemoteUiConfig {
  return deepMerge(makeDefaultRemoteConfig(), over);
}

export function readCachedRemoteConfig(): RemoteUiConfig {
  try {
    const raw = window.localStorage.getItem(remoteConfigKey);
    if (raw == null) return makeDefaultRemoteConfig();
    return mergeRemote(JSON.parse(raw));
  } catch {
    return makeDefaultRemoteConfig();
  }
}

function cacheRemoteConfig(config: RemoteUiConfig): void {
  try {
    window.localStorage.setItem(remoteConfigKey, JSON.stringify(config));
  } catch {
    // The next start uses the defaults until the site answers.
  }
}

export function useRemoteConfig(): RemoteUiConfig {
  const [config, setConfig] = useState<RemoteUiConfig>(readCachedRemoteConfig);
  useEffect(() => {
    let alive = true;
    const refresh = () => {
      api.siteGet(remoteConfigPath).then(
        (res) => {
          if (!alive || !res || res.ok !== true || res.data == null) return;
          // Always from the defaults: a field the site stops sending returns to its default.
          const next = mergeRemote(res.data);
          setConfig(next);
          cacheRemoteConfig(next);
        },
        () => {},
      );
    };
    refresh();
    const timer = window.setInterval(refresh, remoteConfigPeriodMs);
    return () => {
      alive = false;
      window.clearInterval(timer);
    };
  }, []);
  return config;
}

function versionPart(part: string | undefined): number {
  if (part === undefined) return 0;
  return /^\d+$/.test(part.trim()) ? Number(part) : NaN;
}

// Compares the first three dot-separated parts; a part that is not a number never counts as smaller.
export function isVersionBelow(a: string, b: string): boolean {
  const pa = String(a).split(".");
  const pb = String(b).split(".");
  for (let i = 0; i < 3; i++) {
    const x = versionPart(pa[i]);
    const y = versionPart(pb[i]);
    if (x === y) continue;
    return x < y;
  }
  return false;
}

// The banner text for the interface language; an empty one falls back to Russian.
export function bannerText(config: RemoteUiConfig, lang: string): string {
  const text = isObject(config.banner?.text) ? (config.banner.text as JsonObject) : {};
  const own = typeof text[lang] === "string" ? (text[lang] as string) : "";
  if (own) return own;
  return typeof text.ru === "string" ? text.ru : "";
}
