import { useEffect } from "react";

// Ctrl+Shift+D (either case, Meta not counted) toggles the demo while it may be used.
export function useDemoKey(allowed: boolean, toggle: (update: (on: boolean) => boolean) => void): void {
  useEffect(() => {
    if (!allowed) return;
    const onKey = (e: KeyboardEvent) => {
      if (!e.ctrlKey || !e.shiftKey || e.metaKey || (e.key !== "d" && e.key !== "D")) return;
      e.preventDefault();
      toggle((on) => !on);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [allowed, toggle]);
}
