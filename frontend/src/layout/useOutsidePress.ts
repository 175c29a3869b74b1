import { useEffect, type RefObject } from "react";

// While open, a pointer press outside every given element calls close (menus and pickers).
export function useOutsidePress(open: boolean, inside: RefObject<HTMLElement | null>[], close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!inside.some((r) => r.current?.contains(target))) close();
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
}
