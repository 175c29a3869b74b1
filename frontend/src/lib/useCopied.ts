// The page's copy buttons: the text goes to the clipboard (a refusal is ignored: the mark shows either
// way) and the entry copied last is marked for 1.5 s.
import { useCallback, useEffect, useRef, useState } from "react";

export const copiedShowMs = 1500;

export function useCopied<K>(): [K | null, (key: K, text: string) => void] {
  const [copied, setCopied] = useState<K | null>(null);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = useCallback((key: K, text: string) => {
    try {
      void navigator.clipboard?.writeText(text).catch(() => {});
    } catch {
      // No clipboard here: nothing to tell the player.
    }
    setCopied(key);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(null), copiedShowMs);
  }, []);
  return [copied, copy];
}
