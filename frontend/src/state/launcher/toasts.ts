// The toast list: at most three held, oldest first, never two with the same text. A toast keeps what it says,
// not its text, so that it reads in the language the page shows while it is up.
import type { Said } from "../../i18n/said";

export type ToastType = "success" | "warn" | "info";

// How a view hands a toast to the launcher.
export type Notify = (text: Said, type?: ToastType) => void;

export interface Toast {
  id: string;
  text: Said;
  type: ToastType;
}

export const toastsHeld = 3;
export const toastsShown = 2;

export function makeToastId(now: number = Date.now()): string {
  let tail = "";
  while (tail.length < 5) tail += Math.random().toString(36).slice(2);
  return `${now}-${tail.slice(0, 5)}`;
}

// Said values are plain data: two that say the same are written the same.
const sameSaid = (a: Said, b: Said) => a === b || JSON.stringify(a) === JSON.stringify(b);

export function withToast(list: Toast[], text: Said, type: ToastType, id: string = makeToastId()): Toast[] {
  if (list.some((t) => sameSaid(t.text, text))) return list;
  return [...list.slice(-(toastsHeld - 1)), { id, text, type }];
}

export function withoutToast(list: Toast[], id: string): Toast[] {
  const next = list.filter((t) => t.id !== id);
  return next.length === list.length ? list : next;
}

// The stack shows the newest two; an older third waits unseen.
export function shownToasts(list: Toast[]): Toast[] {
  return list.slice(-toastsShown);
}
