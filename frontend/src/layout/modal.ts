// The keyboard rules every dialog and overlay shares. While one is open, the topmost in the page's order
// (later ones are drawn above earlier ones) owns the keyboard: Tab and Shift+Tab go round its controls
// only, Escape is its to answer, and everything else on the page is inert, so neither a key nor a
// pointer reaches the controls behind it. When it closes, the focus goes back to what had it before, or,
// when that control was replaced meanwhile (the sign-in button by the profile it signed in), to the
// control now standing in its place: the nearest `data-focus-place` around the opener names that place.
import { isTabKey } from "../lib/tabKey";

export interface ModalHandle {
  // Called by the page's own re-renders: a focused control that vanished leaves the focus inside.
  keepFocus: () => void;
  close: () => void;
}

interface Modal {
  card: HTMLElement;
  onEscape: () => void;
  opener: HTMLElement | null;
  place: string | null;
}

const open: Modal[] = [];
// The elements made inert for the topmost modal, and only those: what was inert before stays so.
let madeInert: Element[] = [];

const controls = "button, input, select, textarea, a[href], [tabindex]";
const fields = "input:not([type='hidden']):not([readonly]), select, textarea";

// The controls Tab reaches inside a card, in page order.
export function tabStops(card: HTMLElement): HTMLElement[] {
  return [...card.querySelectorAll<HTMLElement>(controls)].filter(
    (el) => el.tabIndex >= 0 && !el.matches(":disabled") && !el.closest("[inert], [hidden]"),
  );
}

// Where the focus goes in a card: the first field, else the first control that does not close the card,
// else the card itself.
function focusFirst(card: HTMLElement) {
  const stops = tabStops(card);
  const first =
    stops.find((el) => el.matches(fields)) ??
    stops.find((el) => !el.hasAttribute("data-modal-close")) ??
    stops[0] ??
    card;
  first.focus({ preventScroll: true });
}

function topmost(): Modal | undefined {
  let top: Modal | undefined;
  for (const m of open) {
    if (!top || top.card.compareDocumentPosition(m.card) & Node.DOCUMENT_POSITION_FOLLOWING) top = m;
  }
  return top;
}

// Everything but the topmost card's own branch, from its layer up to the body, except what is marked as
// free of dialogs (the toasts and the demo panel float above everything and stay usable).
function applyInert() {
  for (const el of madeInert) el.removeAttribute("inert");
  madeInert = [];
  const top = topmost();
  if (!top) return;
  for (let node: Element = top.card; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute("inert") || sibling.hasAttribute("data-modal-free")) continue;
      if (sibling.tagName === "SCRIPT" || sibling.tagName === "STYLE") continue;
      sibling.setAttribute("inert", "");
      madeInert.push(sibling);
    }
  }
}

function onKey(e: KeyboardEvent) {
  const top = topmost();
  if (!top || e.defaultPrevented) return;
  if (e.key === "Escape") {
    e.preventDefault();
    top.onEscape();
    return;
  }
  if (!isTabKey(e) || e.altKey || e.ctrlKey || e.metaKey) return;
  e.preventDefault();
  const stops = tabStops(top.card);
  if (stops.length === 0) {
    top.card.focus({ preventScroll: true });
    return;
  }
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const next = e.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at < 0 || at === stops.length - 1 ? 0 : at + 1;
  stops[next].focus();
}

// The card holds the focus itself only while it has no control to give it to.
function focusLost(card?: HTMLElement): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected || active === card;
}

// The opener's replacement is drawn by the same commit that closes the card, before or after the card's
// own removal: it is looked for once that commit is done, and only when the focus was lost meanwhile.
function focusPlace(place: string) {
  queueMicrotask(() => {
    if (open.length > 0 || !focusLost()) return;
    const holder = [...document.querySelectorAll<HTMLElement>("[data-focus-place]")].find((el) => el.dataset.focusPlace === place);
    if (holder && !holder.closest("[inert]")) tabStops(holder)[0]?.focus({ preventScroll: true });
  });
}

// Opens the card as a modal: it takes the keyboard when it is the topmost one. `onEscape` answers the
// Escape key (a card that cannot be closed passes a function that does nothing).
export function openModal(card: HTMLElement, onEscape: () => void): ModalHandle {
  const active = document.activeElement;
  const opener = active instanceof HTMLElement && active !== document.body ? active : null;
  const place = opener?.closest<HTMLElement>("[data-focus-place]")?.dataset.focusPlace ?? null;
  const modal: Modal = { card, onEscape, opener, place };
  if (open.length === 0) window.addEventListener("keydown", onKey);
  open.push(modal);
  applyInert();
  if (topmost() === modal && !card.contains(document.activeElement)) focusFirst(card);
  return {
    keepFocus: () => {
      if (topmost() === modal && focusLost(card)) focusFirst(card);
    },
    close: () => {
      const at = open.indexOf(modal);
      if (at < 0) return;
      const wasTop = topmost() === modal;
      open.splice(at, 1);
      if (open.length === 0) window.removeEventListener("keydown", onKey);
      applyInert();
      if (!wasTop && !focusLost()) return;
      const back = modal.opener;
      const next = topmost();
      if (back && back.isConnected && !back.closest("[inert]") && (!next || next.card.contains(back))) back.focus({ preventScroll: true });
      else if (next) focusFirst(next.card);
      // The opener may still stand here and be removed by the same commit: the place is checked after it.
      if (!next && modal.place !== null) focusPlace(modal.place);
    },
  };
}
