// The layer every dialog and overlay stands on: the dimmed, blurred cover of the whole window and the
// card on it, which holds the keyboard while it is the topmost one (see modal.ts).
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { openModal, type ModalHandle } from "./modal";

export interface ModalLayerProps {
  cardClassName: string;
  labelledBy: string;
  // The Escape key; a card without it stays open on Escape.
  onEscape?: () => void;
  // A press on the cover beside the card; without it such a press does nothing.
  onBackdrop?: () => void;
  children: ReactNode;
}

export function ModalLayer({ cardClassName, labelledBy, onEscape, onBackdrop, children }: ModalLayerProps) {
  const card = useRef<HTMLDivElement>(null);
  const handle = useRef<ModalHandle | null>(null);
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useLayoutEffect(() => {
    const modal = openModal(card.current!, () => escape.current?.());
    handle.current = modal;
    return () => {
      handle.current = null;
      modal.close();
    };
  }, []);
  // After every render: a control that held the focus and is gone now leaves the focus in the card.
  useEffect(() => handle.current?.keepFocus());

  return (
    <div
      className="overlay"
      onMouseDown={(e) => {
        if (e.target !== e.currentTarget) return;
        // A press beside the card leaves the focus in it; the cover itself takes no focus.
        e.preventDefault();
        onBackdrop?.();
      }}
    >
      <div ref={card} className={`modal-card ${cardClassName}`} role="dialog" aria-modal="true" aria-labelledby={labelledBy} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}
