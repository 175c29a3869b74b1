import { useEffect, useRef, useState } from "react";
import { api } from "../bridge/api";
import type { PatchNote } from "../bridge/records";

export const patchNotesPeriodMs = 60_000;

function noteId(n: PatchNote): string {
  return `${n.day}_${n.title}`;
}

export interface PatchNotesFeed {
  items: PatchNote[] | null;
  failed: boolean;
}

// Polls the patch notes in the interface language and tells the caller the title of a note it has not
// seen before. The first answer for a language only fills the seen set, so opening the launcher never
// announces old notes.
export function usePatchNotes(lang: string, onNewNote: (title: string) => void): PatchNotesFeed {
  const [feed, setFeed] = useState<PatchNotesFeed>({ items: null, failed: false });
  const callback = useRef(onNewNote);
  callback.current = onNewNote;

  useEffect(() => {
    let alive = true;
    const seen = new Set<string>();
    const poll = () => {
      if (typeof document !== "undefined" && document.hidden && seen.size > 0) return;
      api.patchNotes(lang).then(
        (list) => {
          if (!alive) return;
          const notes = Array.isArray(list) ? list : [];
          if (notes.length > 0) {
            if (seen.size > 0) {
              const fresh = notes.find((n) => !seen.has(noteId(n)));
              if (fresh) callback.current(fresh.title);
            }
            for (const n of notes) seen.add(noteId(n));
          }
          setFeed({ items: notes, failed: false });
        },
        () => {
          if (alive) setFeed((f) => ({ items: f.items, failed: true }));
        },
      );
    };
    poll();
    const timer = window.setInterval(poll, patchNotesPeriodMs);
    return () => {
      alive = false;
      window.clearInterval(timer);
    };
  }, [lang]);

  return feed;
}
