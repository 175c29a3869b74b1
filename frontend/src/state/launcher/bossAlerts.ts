// Alerts for favourite bosses: each new boss list is compared with the one before, and a favourite that
// came alive, or whose spawn window opened after waiting, is reported once.

import { useEffect, useMemo, useRef } from "react";
import { bossList, bossStatus, type BossesData, type BossStatus } from "../../site/bosses";
import { useBossAlertPref, useBossFavorites, useBosses } from "./bossHooks";

export type BossAlertKind = "alive" | "window";

export interface BossAlert {
  name: string;
  kind: BossAlertKind;
}

export type BossStatusMap = Map<string, BossStatus>;

export function bossStatusMap(data: BossesData | null, now: number): BossStatusMap {
  const map: BossStatusMap = new Map();
  for (const b of bossList(data)) map.set(b.n, bossStatus(b, now));
  return map;
}

// Without a previous map (the first data after the page started) nothing is reported.
export function bossAlerts(prev: BossStatusMap | null, next: BossStatusMap, favorites: string[], on: boolean): BossAlert[] {
  if (!prev || !on) return [];
  const alerts: BossAlert[] = [];
  for (const name of favorites) {
    const p = prev.get(name);
    const s = next.get(name);
    if (p === undefined || s === undefined || p === s) continue;
    if (s === "alive") alerts.push({ name, kind: "alive" });
    else if (s === "window" && p === "later") alerts.push({ name, kind: "window" });
  }
  return alerts;
}

export function countAliveFavorites(data: BossesData | null, favorites: string[]): number {
  const fav = new Set(favorites);
  return bossList(data).filter((b) => fav.has(b.n) && b.state?.alive === true).length;
}

export function useFavoriteBossAlerts(onAlert: (alert: BossAlert) => void): { aliveFavorites: number } {
  const { on } = useBossAlertPref();
  const { fav } = useBossFavorites();
  const { data } = useBosses(on || fav.length > 0);

  const handler = useRef(onAlert);
  handler.current = onAlert;
  const latest = useRef({ on, fav });
  latest.current = { on, fav };
  // Lives as long as the page's hook, across pauses of the alerts.
  const previous = useRef<BossStatusMap | null>(null);

  useEffect(() => {
    if (!data) return;
    const next = bossStatusMap(data, Date.now() / 1000);
    const alerts = bossAlerts(previous.current, next, latest.current.fav, latest.current.on);
    previous.current = next;
    for (const alert of alerts) handler.current(alert);
  }, [data]);

  const aliveFavorites = useMemo(() => countAliveFavorites(data, fav), [data, fav]);
  return { aliveFavorites };
}
