// Copy buttons: the text goes to the clipboard (a refusal is ignored) and a check mark shows for 1.5 s.

import { useCallback, useEffect, useRef, useState } from "react";

export const copyMarkMs = 1500;

export function writeClipboard(text: string): void {
  try {
    void navigator.clipboard?.writeText(text).catch(() => {});
  } catch {
    // No clipboard here: the mark shows anyway.
  }
}

export function useCopyMark(): [boolean, (text: string) => void] {
  const [marked, setMarked] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = useCallback((text: string) => {
    writeClipboard(text);
    setMarked(true);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setMarked(false), copyMarkMs);
  }, []);
  return [marked, copy];
}
