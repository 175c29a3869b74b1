// The knowledge base's quick search: waits for a pause in typing, sends the item and monster searches
// together, and keeps only the answers of the newest request.
import type { SiteResponse } from "../../bridge/records";
import { readItems, readMobs, type KbItem, type KbMob } from "./kbData";

export interface KbSearchState {
  loading: boolean;
  items: KbItem[] | null;
  mobs: KbMob[] | null;
  failed: boolean;
}

export const emptySearch: KbSearchState = { loading: false, items: null, mobs: null, failed: false };

export type KbSearchFetch = (path: string, query: { q: string }) => Promise<SiteResponse<unknown>>;

export const kbSearchDelayMs = 300;
export const kbMinQuery = 2;

export interface KbSearch {
  setText(text: string): void;
  dispose(): void;
}

export function createKbSearch(
  fetch: KbSearchFetch,
  onState: (next: (prev: KbSearchState) => KbSearchState) => void,
  delayMs = kbSearchDelayMs,
): KbSearch {
  let newest = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;

  const cancelWait = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const run = async (n: number, q: string) => {
    const current = () => !disposed && n === newest;
    try {
      const [items, mobs] = await Promise.all([
        fetch("/api/knowledge-base", { q }),
        fetch("/api/knowledge-base/mobs", { q }),
      ]);
      if (!current()) return;
      onState(() => ({
        loading: false,
        items: items.ok ? readItems(items.data) : [],
        mobs: mobs.ok ? readMobs(mobs.data) : [],
        failed: !items.ok && !mobs.ok,
      }));
    } catch {
      // A refused query (too long, a control character) or no reply.
      if (current()) onState((prev) => ({ ...prev, loading: false, failed: true }));
    }
  };

  return {
    setText(text: string) {
      cancelWait();
      // Every change voids what is still on its way, short queries included.
      const n = ++newest;
      const q = text.trim();
      if (q.length < kbMinQuery) {
        onState(() => emptySearch);
        return;
      }
      onState((prev) => ({ ...prev, loading: true }));
      timer = setTimeout(() => {
        timer = null;
        void run(n, q);
      }, delayMs);
    },
    dispose() {
      disposed = true;
      cancelWait();
    },
  };
}

// What the result area shows for a query of two or more characters.
export type KbSearchBody = "loading" | "failed" | "nothing" | "results";

export function searchBody(s: KbSearchState): KbSearchBody {
  if (s.loading && s.items === null) return "loading";
  if (s.failed) return "failed";
  if (s.items !== null && s.mobs !== null && s.items.length === 0 && s.mobs.length === 0 && !s.loading) return "nothing";
  return "results";
}
