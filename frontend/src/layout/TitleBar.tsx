// The window's own frame: drag area, brand, closed-test badge, client switch, launcher update,
// language flags, minimize and close.
import { Download, Minus, X } from "lucide-react";
import { appWindow } from "../bridge/api";
import { useI18n } from "../i18n/I18nProvider";
import { languageFlags, languages } from "../i18n/languages";
import { FlagIcon } from "./FlagIcon";

export interface TitleBarProps {
  zbt: boolean;
  clients: string[];
  client: string;
  clientLocked: boolean;
  onSwitchClient: (client: string) => void;
  uaInGame: boolean;
  selfUpdVersion: string | null;
  onSelfUpdate: () => void;
  // Why the launcher update cannot start now (a file task holds the files), shown as its disabled title; the
  // client switch shows it too while it is held.
  busy: string | null;
}

export function TitleBar(props: TitleBarProps) {
  const { zbt, clients, client, clientLocked, onSwitchClient, uaInGame, selfUpdVersion, onSelfUpdate, busy } = props;
  const { t, lang, setLang } = useI18n();
  // The switch is held through every check as well, which are file tasks too.
  const switchHeld = clientLocked ? (busy ?? t.busyFileTask) : undefined;
  return (
    <header className="titlebar" data-vy-drag-region="">
      <div className="titlebar-brand">
        <img className="titlebar-mark" src="/brand/mark.webp" srcSet="/brand/mark@2x.webp 2x" alt="" draggable={false} />
        <img className="titlebar-word" src="/brand/word.webp" srcSet="/brand/word@2x.webp 2x" alt="VELLMORA" draggable={false} />
      </div>
      {zbt && (
        <span className="zbt-badge" title={t.zbtBadgeHint}>
          {t.zbtBadge}
        </span>
      )}
      {clients.length > 1 && (
        <div className="client-switch" role="group" aria-label={t.gameClient} title={t.hintGameClient}>
          {clients.map((id) => (
            <button
              key={id}
              type="button"
              className="client-switch-btn mono"
              aria-pressed={id === client}
              disabled={clientLocked}
              title={switchHeld}
              onClick={() => id !== client && onSwitchClient(id)}
            >
              {id}
            </button>
          ))}
        </div>
      )}
      <div className="titlebar-spacer" data-vy-drag-region="" />
      {selfUpdVersion && (
        <button type="button" className="titlebar-selfupdate" disabled={busy !== null} title={busy ?? undefined} onClick={onSelfUpdate}>
          <Download size={14} aria-hidden="true" />
          <span>
            {t.selfUpdate} {selfUpdVersion}
          </span>
        </button>
      )}
      <div className="lang-group" role="group" aria-label={t.gameLanguage}>
        {languages.map((code) => (
          <button
            key={code}
            type="button"
            className="lang-btn"
            aria-pressed={code === lang}
            title={code === "uk" && !uaInGame ? t.langUaGameFallback : t.hintGameLanguage}
            onClick={() => code !== lang && setLang(code)}
          >
            <FlagIcon lang={code} />
            <span className="lang-code">{languageFlags[code]}</span>
          </button>
        ))}
      </div>
      <span className="titlebar-sep" aria-hidden="true" />
      <button type="button" className="window-btn" aria-label={t.minimize} title={t.minimize} onClick={() => void appWindow.minimize().catch(() => {})}>
        <Minus size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="window-btn window-btn-close"
        aria-label={t.close}
        title={t.close}
        onClick={() => void appWindow.close().catch(() => {})}
      >
        <X size={16} aria-hidden="true" />
      </button>
    </header>
  );
}
