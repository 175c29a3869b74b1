// The code of a device-code sign-in, shown while the launcher waits for the player to confirm it in the
// browser. When no browser opened, the address stands here with a copy button, so the player can confirm
// from any browser. Only the cancel button, or Escape, closes it; a click beside the card does nothing.
import { Check, Copy, ExternalLink, LoaderCircle } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { ModalLayer } from "../layout/ModalLayer";
import { useCopied } from "../lib/useCopied";
import "./overlays.css";

export interface LoginPromptProps {
  code: string;
  // The sign-in address when the browser did not open; null when it did.
  link?: string | null;
  onCancel: () => void;
}

export function LoginPrompt({ code, link = null, onCancel }: LoginPromptProps) {
  const { t } = useI18n();
  const [copied, copy] = useCopied<"link">();
  return (
    <ModalLayer cardClassName="overlay-card login-card" labelledBy="login-prompt-title" onEscape={onCancel}>
      <span className="login-badge" aria-hidden="true">
        <ExternalLink size={22} />
      </span>
      <h2 id="login-prompt-title">{t.loginConfirmTitle}</h2>
      <p>{link == null ? t.loginConfirmText : t.loginBrowserFailed}</p>
      {link != null && (
        <div className="login-link">
          <span className="login-link-url" data-testid="login-link">
            {link}
          </span>
          <button type="button" className="overlay-btn login-link-copy" onClick={() => copy("link", link)}>
            {copied !== null ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
            {copied !== null ? t.loginLinkCopied : t.loginCopyLink}
          </button>
        </div>
      )}
      <div className="login-code-box">
        <div className="login-code-label">{t.loginCode}</div>
        <div className="login-code" data-testid="login-code">
          {code}
        </div>
      </div>
      <div className="login-waiting">
        <LoaderCircle size={14} className="overlay-spin" aria-hidden="true" />
        {t.loginPromptWaiting}
      </div>
      <button type="button" className="overlay-btn" onClick={onCancel}>
        {t.cancel}
      </button>
    </ModalLayer>
  );
}
