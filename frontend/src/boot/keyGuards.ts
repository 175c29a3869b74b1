// The launcher window is not a browser tab: reload, print, view-source and the developer tools are kept
// from the user, and the browser's context menu shows only where text can be edited.
import { shortcutKey } from "../lib/shortcutKey";

function isSwallowed(e: KeyboardEvent): boolean {
  const key = shortcutKey(e);
  const ctrl = e.ctrlKey || e.metaKey;
  if (key === "f5" || key === "f12") return true;
  if (!ctrl) return false;
  if (key === "r" || key === "p" || key === "u") return true;
  return e.shiftKey && (key === "i" || key === "j" || key === "c");
}

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea, [contenteditable='true']")) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

export function installKeyGuards(win: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (!isSwallowed(e)) return;
    e.preventDefault();
    e.stopPropagation();
  };
  const onMenu = (e: MouseEvent) => {
    if (!isEditableTarget(e.target)) e.preventDefault();
  };
  win.addEventListener("keydown", onKey, true);
  win.addEventListener("contextmenu", onMenu);
  return () => {
    win.removeEventListener("keydown", onKey, true);
    win.removeEventListener("contextmenu", onMenu);
  };
}
