import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import { api } from "../bridge/api";
import type { SiteResponse } from "../bridge/records";

// A page-wide cache of site reads shared by the views. Entries live as long as the page; each key has at
// most one fetch in flight, and every subscriber is told when it ends.

export type SiteFetch = () => Promise<SiteResponse<unknown>>;

interface Entry {
  data: unknown;
  has: boolean;
  at: number;
  failed: boolean;
  inflight: Promise<void> | null;
  // Bumped by clearAuthEntries: an answer started under an older generation is dropped, so a signed-out
  // or different user never sees the previous user's data.
  generation: number;
  subs: Set<() => void>;
}

const entries = new Map<string, Entry>();
let now: () => number = () => Date.now();

// Tests drive the cache's clock; the page uses the wall clock.
export function setSiteCacheClock(clock: () => number): void {
  now = clock;
}

export function resetSiteCache(): void {
  entries.clear();
  now = () => Date.now();
}

export function getEntry(key: string): Entry {
  let e = entries.get(key);
  if (!e) {
    e = { data: null, has: false, at: 0, failed: false, inflight: null, generation: 0, subs: new Set() };
    entries.set(key, e);
  }
  return e;
}

function notify(e: Entry): void {
  for (const sub of [...e.subs]) sub();
}

export function refreshEntry(key: string, fetch: SiteFetch): Promise<void> {
  const e = getEntry(key);
  if (e.inflight) return e.inflight;
  const generation = e.generation;
  let run: Promise<void> | null = null;
  run = (async () => {
    let res: SiteResponse<unknown> | null = null;
    try {
      res = await fetch();
    } catch {
      res = null;
    }
    // Cleared meanwhile: the answer belongs to the previous user and is dropped.
    if (e.generation !== generation) return;
    if (res && res.ok === true) {
      e.data = res.data;
      e.has = true;
      e.failed = false;
      e.at = now();
    } else {
      e.failed = true;
    }
    if (e.inflight === run) e.inflight = null;
    notify(e);
  })();
  e.inflight = run;
  // A view that shows the failure learns that a new read runs, so a retry is seen loading.
  if (!e.has && e.failed) notify(e);
  return run;
}

export function ensureFresh(key: string, fetch: SiteFetch, maxAgeMs: number): Promise<void> {
  const e = getEntry(key);
  if (e.has && now() - e.at < maxAgeMs) return Promise.resolve();
  return refreshEntry(key, fetch);
}

export function clearAuthEntries(): void {
  for (const [key, e] of entries) {
    if (!key.startsWith("auth:")) continue;
    e.data = null;
    e.has = false;
    e.at = 0;
    e.failed = false;
    e.generation += 1;
    // A fetch of the previous user may still be running; the next read must not wait for it.
    e.inflight = null;
    notify(e);
  }
}

export interface SiteCacheOptions {
  ttl: number;
  poll?: number;
}

export interface SiteCacheView<T> {
  data: T | null;
  failed: boolean;
  reload: () => Promise<void>;
}

// A view sees the site's answer only through its typed reader (built from site/siteJson), read once per
// answer: no view draws a raw site value.
export type SiteRead<T> = (raw: unknown) => T;

export function useSiteCache<T>(
  key: string | null | undefined,
  fetch: SiteFetch,
  read: SiteRead<T>,
  options: SiteCacheOptions,
): SiteCacheView<T> {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const fetchRef = useRef(fetch);
  fetchRef.current = fetch;
  const { ttl, poll } = options;

  useEffect(() => {
    if (!key) return;
    const e = getEntry(key);
    const sub = () => rerender();
    e.subs.add(sub);
    const latest: SiteFetch = () => fetchRef.current();
    void ensureFresh(key, latest, ttl);
    let timer: number | undefined;
    if (poll) timer = window.setInterval(() => void ensureFresh(key, latest, poll * 0.9), poll);
    return () => {
      e.subs.delete(sub);
      if (timer !== undefined) window.clearInterval(timer);
    };
  }, [key, ttl, poll]);

  const reload = useCallback(() => (key ? refreshEntry(key, () => fetchRef.current()) : Promise.resolve()), [key]);

  const e = key ? getEntry(key) : null;
  const has = e !== null && e.has;
  const raw = has ? e.data : undefined;
  const data = useMemo(() => (has ? read(raw) : null), [has, raw, read]);
  if (!e) return { data: null, failed: false, reload };
  // While a read runs there is no failure to show yet: the view shows it loading.
  return { data, failed: !has && e.failed && e.inflight === null, reload };
}

export interface SiteResource {
  name: string;
  key: string;
  fetch: SiteFetch;
  ttl: number;
  poll?: number;
}

export const siteResources = {
  cabinet: { name: "cabinet", key: "auth:cabinet", fetch: () => api.siteAuthGet("/api/launcher/cabinet"), ttl: 30_000 },
  discordInvite: {
    name: "discordInvite",
    key: "auth:discord-invite",
    fetch: () => api.siteAuthGet("/api/launcher/discord/invite"),
    ttl: 300_000,
  },
  discord: { name: "discord", key: "discord", fetch: () => api.siteGet("/api/launcher/discord"), ttl: 60_000, poll: 300_000 },
  rankings: { name: "rankings", key: "rankings", fetch: () => api.siteGet("/api/launcher/rankings"), ttl: 300_000 },
  bosses: { name: "bosses", key: "bosses", fetch: () => api.siteGet("/api/knowledge-base/bosses"), ttl: 60_000, poll: 60_000 },
} satisfies Record<string, SiteResource>;

export function useSiteResource<T>(resource: SiteResource, read: SiteRead<T>, enabled = true): SiteCacheView<T> {
  return useSiteCache(enabled ? resource.key : null, resource.fetch, read, { ttl: resource.ttl, poll: resource.poll });
}

export function refreshResource(resource: SiteResource): Promise<void> {
  return refreshEntry(resource.key, resource.fetch);
}

export function prefetchSite(signedIn: boolean, invitesOn: boolean): void {
  const fresh = (r: SiteResource) => void ensureFresh(r.key, r.fetch, r.ttl);
  fresh(siteResources.discord);
  fresh(siteResources.bosses);
  fresh(siteResources.rankings);
  if (signedIn) {
    fresh(siteResources.cabinet);
    if (invitesOn) fresh(siteResources.discordInvite);
  }
}
