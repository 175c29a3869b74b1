import { useEffect } from "react";
import { shortcutKey } from "../lib/shortcutKey";

// Ctrl+Shift+D (either case, under any layout, Meta not counted) toggles the demo while it may be used.
export function useDemoKey(allowed: boolean, toggle: (update: (on: boolean) => boolean) => void): void {
  useEffect(() => {
    if (!allowed) return;
    const onKey = (e: KeyboardEvent) => {
      if (!e.ctrlKey || !e.shiftKey || e.metaKey || shortcutKey(e) !== "d") return;
      e.preventDefault();
      toggle((on) => !on);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [allowed, toggle]);
}
