import { useEffect, type RefObject } from "react";
import { isTabKey } from "../lib/tabKey";

// While open, a menu or picker closes on every road out of it: a pointer press outside both the menu and
// its trigger, Tab or Shift+Tab inside the menu (the focus then moves on as the browser moves it), or the
// focus landing anywhere outside them.
export function useOutsideClose(
  open: boolean,
  menu: RefObject<HTMLElement | null>,
  trigger: RefObject<HTMLElement | null>,
  close: () => void,
): void {
  useEffect(() => {
    if (!open) return;
    const outside = (target: EventTarget | null) => ![menu, trigger].some((r) => r.current?.contains(target as Node));
    const onPress = (e: PointerEvent) => {
      if (outside(e.target)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (isTabKey(e) && menu.current?.contains(e.target as Node)) close();
    };
    const onFocus = (e: FocusEvent) => {
      if (outside(e.target)) close();
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocus, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocus, true);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
}
