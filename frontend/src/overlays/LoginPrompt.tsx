// The code of a device-code sign-in, shown while the launcher waits for the player to confirm it in the
// browser. Only the cancel button, or Escape, closes it; a click beside the card does nothing.
import { ExternalLink, LoaderCircle } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { ModalLayer } from "../layout/ModalLayer";
import "./overlays.css";

export interface LoginPromptProps {
  code: string;
  onCancel: () => void;
}

export function LoginPrompt({ code, onCancel }: LoginPromptProps) {
  const { t } = useI18n();
  return (
    <ModalLayer cardClassName="overlay-card login-card" labelledBy="login-prompt-title" onEscape={onCancel}>
        <span className="login-badge" aria-hidden="true">
          <ExternalLink size={22} />
        </span>
        <h2 id="login-prompt-title">{t.loginConfirmTitle}</h2>
        <p>{t.loginConfirmText}</p>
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
