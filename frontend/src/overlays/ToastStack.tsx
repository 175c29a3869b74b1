// The toasts at the top right: the newest two of the held list, oldest on top. A card leaves 4 s after it
// is shown (the time stands still while the pointer is over it) or at once when clicked.
import { useCallback, useEffect, useRef, useState } from "react";
import { CircleCheck, Info, TriangleAlert, X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { sayIn } from "../i18n/said";
import { shownToasts, type Toast } from "../state/launcher/toasts";
import "./overlays.css";

export const toastLifetimeMs = 4_000;
export const toastRemovalMs = 250;

export interface ToastItemProps {
  toast: Toast;
  onDismiss: (id: string) => void;
}

export function ToastItem({ toast, onDismiss }: ToastItemProps) {
  const { t } = useI18n();
  const [hovered, setHovered] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;

  const leave = useCallback(() => setLeaving(true), []);

  // A fresh lifetime whenever the card is shown or the pointer leaves it.
  useEffect(() => {
    if (hovered || leaving) return;
    const timer = setTimeout(leave, toastLifetimeMs);
    return () => clearTimeout(timer);
  }, [hovered, leaving, leave]);

  // A leaving card that a newer toast pushes out of the two shown unmounts before its removal: it is
  // removed then, or it would come back with a fresh lifetime when another card leaves.
  useEffect(() => {
    if (!leaving) return;
    let removed = false;
    const remove = () => {
      if (removed) return;
      removed = true;
      dismiss.current(toast.id);
    };
    const timer = setTimeout(remove, toastRemovalMs);
    return () => {
      clearTimeout(timer);
      remove();
    };
  }, [leaving, toast.id]);

  const type = toast.type === "success" || toast.type === "warn" ? toast.type : "info";
  const Icon = type === "success" ? CircleCheck : type === "warn" ? TriangleAlert : Info;
  return (
    <div
      className={`toast type-${type}${leaving ? " leaving" : ""}`}
      data-toast-type={type}
      onClick={leave}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <Icon size={16} className="toast-icon" aria-hidden="true" />
      <div className="toast-text">{sayIn(t, toast.text)}</div>
      <button
        type="button"
        className="toast-close"
        title={t.close}
        aria-label={t.close}
        onClick={(e) => {
          e.stopPropagation();
          leave();
        }}
      >
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

export interface ToastStackProps {
  toasts: Toast[];
  onDismiss: (id: string) => void;
}

export function ToastStack({ toasts, onDismiss }: ToastStackProps) {
  const shown = shownToasts(toasts);
  if (shown.length === 0) return null;
  // Keyed by id: a card that drops below the newest two unmounts and so loses its timer.
  return (
    <div className="toast-stack" role="status" aria-live="polite" data-modal-free>
      {shown.map((toast) => (
        <ToastItem key={toast.id} toast={toast} onDismiss={onDismiss} />
      ))}
    </div>
  );
}
