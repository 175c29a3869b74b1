// The user's preferences in the web view's storage. Unreadable storage or text gives the default;
// failed writes are ignored. Every write tells the page through the window event "vyprefs".

export const prefsEvent = "vyprefs";

export type Motion = "full" | "lite" | "off";

export const prefKeys = {
  favorites: "vy.bosses.favorites.v1",
  bossNotify: "vy.bosses.notify.v1",
  motion: "vy.ui.motion.v1",
  calm: "vy.ui.calm.v1",
  push: "vellmora_push_enabled",
  presence: "vy.discord.presence.v1",
  gameNotify: "vy.game.notify.v1",
  gameNotifySince: "vy.game.notify.since.v1:",
  playAccount: "vy.play.account.v1:",
  unfinishedInstall: "vy.game.unfinished.v1:",
} as const;

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readRaw(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function store(key: string, text: string): void {
  try {
    storage()?.setItem(key, text);
  } catch {
    // Ignored: the preference holds for this run only.
  }
}

function drop(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Ignored as a failed write.
  }
}

export function readPref<T>(key: string, fallback: T): T {
  const raw = readRaw(key);
  if (raw == null) return fallback;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

export function writePref(key: string, value: unknown): void {
  store(key, JSON.stringify(value));
  window.dispatchEvent(new CustomEvent(prefsEvent, { detail: key }));
}

export function onPrefsChange(callback: (key: string) => void): () => void {
  const listener = (e: Event) => callback(String((e as CustomEvent).detail));
  window.addEventListener(prefsEvent, listener);
  return () => window.removeEventListener(prefsEvent, listener);
}

function isMotion(v: unknown): v is Motion {
  return v === "full" || v === "lite" || v === "off";
}

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches === true;
  } catch {
    return false;
  }
}

function bool(v: unknown, fallback: boolean): boolean {
  return typeof v === "boolean" ? v : fallback;
}

export const prefs = {
  favorites(): string[] {
    const v = readPref<unknown>(prefKeys.favorites, []);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
  },
  setFavorites(names: string[]): void {
    writePref(prefKeys.favorites, names);
  },
  bossNotify(): boolean {
    return bool(readPref<unknown>(prefKeys.bossNotify, false), false);
  },
  setBossNotify(on: boolean): void {
    writePref(prefKeys.bossNotify, on);
  },
  motion(): Motion {
    const stored = readPref<unknown>(prefKeys.motion, null);
    if (isMotion(stored)) return stored;
    // The older flag only ever meant "no animations"; it is read, never written.
    const calm = readPref<unknown>(prefKeys.calm, null);
    if (calm != null) return calm ? "off" : "full";
    return prefersReducedMotion() ? "off" : "full";
  },
  setMotion(motion: Motion): void {
    writePref(prefKeys.motion, motion);
  },
  // A bare text, not JSON; anything but "false" leaves native notifications on.
  push(): boolean {
    return readRaw(prefKeys.push) !== "false";
  },
  presence(): boolean {
    return bool(readPref<unknown>(prefKeys.presence, true), true);
  },
  setPresence(on: boolean): void {
    writePref(prefKeys.presence, on);
  },
  gameNotify(): boolean {
    return bool(readPref<unknown>(prefKeys.gameNotify, true), true);
  },
  setGameNotify(on: boolean): void {
    writePref(prefKeys.gameNotify, on);
  },
  gameNotifySince(userId: string): number {
    const v = readPref<unknown>(prefKeys.gameNotifySince + userId, 0);
    return typeof v === "number" && Number.isFinite(v) ? v : 0;
  },
  // A cursor, not a preference the views show: stored without the change event.
  setGameNotifySince(userId: string, cursor: number): void {
    store(prefKeys.gameNotifySince + userId, JSON.stringify(cursor));
  },
  playAccount(userId: string): string {
    const v = readPref<unknown>(prefKeys.playAccount + userId, "");
    return typeof v === "string" ? v : "";
  },
  setPlayAccount(userId: string, login: string): void {
    writePref(prefKeys.playAccount + userId, login);
  },
  // A first install begun in this folder and not yet finished, keyed by the folder.
  unfinishedInstall(installDir: string): boolean {
    return readPref<unknown>(prefKeys.unfinishedInstall + installDir, false) === true;
  },
  // Bookkeeping, not a preference the views show: stored without the change event.
  setUnfinishedInstall(installDir: string, on: boolean): void {
    const key = prefKeys.unfinishedInstall + installDir;
    if (on) store(key, "true");
    else drop(key);
  },
};
