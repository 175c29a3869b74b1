// The site's notifications for the signed-in player, every 60 s. Personal items are marked read; the
// cursor moves on only after a whole poll went through, so a failed poll gets the same items again. An
// item is handed on at most once per page life, even when marking it read failed.
import { useEffect, useRef, useState } from "react";
import { api } from "../../bridge/api";
import { onPrefsChange, prefs } from "../../prefs/prefs";
import { entries, flag, obj, text, type Json } from "../../site/siteJson";

export const siteNotificationsPath = "/api/launcher/notifications";
export const siteNotificationsPeriodMs = 60_000;

export interface SiteNotification {
  id: string | number;
  title: string;
  body: string;
  personal: boolean;
}

// Ids already handed on, for the life of the page.
const handedOn = new Set<string>();

export function forgetHandedOnNotifications(): void {
  handedOn.clear();
}

function readItem(o: Json): SiteNotification | null {
  if ((typeof o.id !== "string" && typeof o.id !== "number") || typeof o.title !== "string") return null;
  return { id: o.id, title: o.title, body: text(o.body), personal: flag(o.personal) };
}

export interface SiteNotificationsRun {
  stop(): void;
}

export function startSiteNotifications(
  userId: string,
  lang: string,
  onItem: (item: SiteNotification) => void,
): SiteNotificationsRun {
  let live = true;
  let busy = false;
  const poll = async () => {
    if (!live || busy) return;
    busy = true;
    try {
      const since = prefs.gameNotifySince(userId);
      const res = await api.siteAuthGet(siteNotificationsPath, {
        since: since > 0 ? since : undefined,
        lang,
      });
      if (!live || !res || res.ok !== true) return;
      const data = obj(res.data);
      const items = entries(data.items, readItem);
      const personal: (string | number)[] = [];
      for (const item of items) {
        if (item.personal) personal.push(item.id);
        const key = `${userId}\u0000${item.id}`;
        if (handedOn.has(key)) continue;
        handedOn.add(key);
        onItem(item);
      }
      if (personal.length > 0) await api.siteAuthPost(siteNotificationsPath, { ids: personal });
      const cursor = data.cursor;
      if (typeof cursor === "number" && Number.isFinite(cursor) && cursor > since) prefs.setGameNotifySince(userId, cursor);
    } catch {
      // The cursor stays; the same items come again at the next poll.
    } finally {
      busy = false;
    }
  };
  void poll();
  const timer = setInterval(() => void poll(), siteNotificationsPeriodMs);
  return {
    stop() {
      live = false;
      clearInterval(timer);
    },
  };
}

export function useGameNotifyPref(): { on: boolean; set: (on: boolean) => void } {
  const [on, setOn] = useState(() => prefs.gameNotify());
  useEffect(() => onPrefsChange(() => setOn(prefs.gameNotify())), []);
  return { on, set: prefs.setGameNotify };
}

export function useSiteNotifications(
  userId: string | null,
  lang: string,
  onItem: (item: SiteNotification) => void,
): void {
  const { on } = useGameNotifyPref();
  const handler = useRef(onItem);
  handler.current = onItem;
  useEffect(() => {
    if (!userId || !on) return;
    const run = startSiteNotifications(userId, lang, (item) => handler.current(item));
    return run.stop;
  }, [userId, on, lang]);
}
