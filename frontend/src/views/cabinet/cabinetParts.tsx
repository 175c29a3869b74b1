// Small pieces the cabinet panes share: the result line, the copy-to-clipboard flag and the date form.
import { useCallback, useEffect, useRef, useState } from "react";

export interface ActionResult {
  ok: boolean;
  text: string;
}

export function ActionMessage({ msg }: { msg: ActionResult | null }) {
  if (!msg) return null;
  return (
    <p className={msg.ok ? "action-msg action-msg-ok" : "action-msg action-msg-bad"} role="status">
      {msg.text}
    </p>
  );
}

export const copiedShowMs = 1500;

// Which entry was copied last, for 1.5 s. A refused clipboard write is ignored; the mark shows either way.
export function useCopied<K>(): [K | null, (key: K, text: string) => void] {
  const [copied, setCopied] = useState<K | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = useCallback((key: K, text: string) => {
    try {
      void navigator.clipboard?.writeText(text).catch(() => {});
    } catch {
      // No clipboard here: nothing to tell the player.
    }
    setCopied(key);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(null), copiedShowMs);
  }, []);
  return [copied, copy];
}

// The web runtime's own short date; a text that is no date shows nothing.
export function shortDate(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleDateString();
}
