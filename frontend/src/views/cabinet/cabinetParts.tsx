// Small pieces the cabinet and the support section share: the result line, the sign-in offer, the record's
// loading and failure states, the dialog frame and the date form.
import type { ReactNode } from "react";
import { LogIn, X } from "lucide-react";
import { LoadingLine, NoteBox } from "../../layout/blocks";
import { ModalLayer } from "../../layout/ModalLayer";
import { useI18n } from "../../i18n/I18nProvider";
import { dayExists } from "../../i18n/format";
import { sayIn, type Said } from "../../i18n/said";
import { serviceErrorText, siteErrorText, type SiteRefusal } from "./siteErrorText";

// An action's result line, kept to be drawn in the language of the moment: a text, or the site's refusal
// (`byCode`: the character services' codes first).
export type ActionResult = { ok: boolean; text: Said } | { ok: false; refusal: SiteRefusal; byCode?: boolean };

export function ActionMessage({ msg }: { msg: ActionResult | null }) {
  const { t, lang } = useI18n();
  if (!msg) return null;
  const text = "refusal" in msg ? (msg.byCode ? serviceErrorText : siteErrorText)(lang, t, msg.refusal) : sayIn(t, msg.text);
  return (
    <p className={msg.ok ? "action-msg action-msg-ok" : "action-msg action-msg-bad"} role="status">
      {text}
    </p>
  );
}

// The web runtime's own short date; a text that is no date shows nothing.
export function shortDate(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) || !dayExists(iso) ? "" : d.toLocaleDateString();
}

export function SignInOffer({ text, onLogin }: { text: string; onLogin: () => void }) {
  const { t } = useI18n();
  return (
    <div className="cab-signin">
      <p>{text}</p>
      <button type="button" className="cab-btn cab-btn-primary" onClick={onLogin}>
        <LogIn size={15} aria-hidden="true" />
        <span>{t.login}</span>
      </button>
    </div>
  );
}

// The cabinet record before it is there: the loading line, or after a failure the note with a retry.
export function RecordPending({ failed, reload }: { failed: boolean; reload: () => Promise<void> }) {
  const { t } = useI18n();
  if (!failed) return <LoadingLine label={t.loading} />;
  return (
    <NoteBox>
      {t.siteUnavailable}{" "}
      <button type="button" className="link-btn" onClick={() => void reload()}>
        {t.retry}
      </button>
    </NoteBox>
  );
}

// A dialog over the whole window: a press on the dimmed layer outside the box, ×, or Escape closes it.
export function DialogFrame({ title, titleId, className, onClose, children }: { title: ReactNode; titleId: string; className: string; onClose: () => void; children: ReactNode }) {
  const { t } = useI18n();
  return (
    <ModalLayer cardClassName={`glass dialog-card scroll-slim ${className}`} labelledBy={titleId} onEscape={onClose} onBackdrop={onClose}>
      <button type="button" className="dialog-close" aria-label={t.close} title={t.close} data-modal-close onClick={onClose}>
        <X size={16} aria-hidden="true" />
      </button>
      <h2 id={titleId} className="dialog-title">
        {title}
      </h2>
      {children}
    </ModalLayer>
  );
}
