// The profile box under the navigation: the signed-in user with a sign-out menu, or the sign-in button.
import { useEffect, useRef, useState } from "react";
import { LogIn, LogOut, UserRound } from "lucide-react";
import type { Me } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { sayIn, type Said } from "../i18n/said";
import { useOutsideClose } from "./useOutsideClose";

export interface ProfileMenuProps {
  me: Me | null;
  waiting: boolean;
  // Kept as said, drawn in the language of the moment.
  error: Said | null;
  onLogin: () => void;
  onLogout: () => void;
}

export function ProfileMenu({ me, waiting, error, onLogin, onLogout }: ProfileMenuProps) {
  const { t } = useI18n();
  const errorText = error ? sayIn(t, error) : "";
  if (!me) {
    // While the sign-in begins the button refuses presses but keeps the focus (a disabled one loses it in
    // WebKit), so the focus can go back to it when the sign-in's dialog closes.
    return (
      <div className="profile bar-surface" data-focus-place="profile">
        <button type="button" className="profile-login" aria-disabled={waiting} onClick={waiting ? undefined : onLogin}>
          <LogIn size={16} aria-hidden="true" />
          <span>{waiting ? t.loginWaiting : t.login}</span>
        </button>
        {/* Cut to two lines; the whole text is its title. */}
        {errorText && (
          <p className="profile-error" title={errorText}>
            {errorText}
          </p>
        )}
      </div>
    );
  }
  return <SignedInProfile me={me} onLogout={onLogout} />;
}

function SignedInProfile({ me, onLogout }: { me: Me; onLogout: () => void }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  // The one address that failed to load; a changed address is tried again.
  const [failedImage, setFailedImage] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const name = me.name || me.email || t.player;
  const image = me.image && me.image !== failedImage ? me.image : null;

  useEffect(() => {
    if (!open) return;
    menu.current?.querySelector<HTMLButtonElement>("button")?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setOpen(false);
      button.current?.focus();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open]);
  useOutsideClose(open, menu, button, () => setOpen(false));

  return (
    <div className="profile bar-surface" data-focus-place="profile">
      {open && (
        <div className="profile-menu glass menu-pop" ref={menu} role="menu">
          {me.email && <p className="profile-menu-email">{me.email}</p>}
          <button
            type="button"
            role="menuitem"
            className="profile-menu-item"
            onClick={() => {
              setOpen(false);
              onLogout();
            }}
          >
            <LogOut size={15} aria-hidden="true" />
            <span>{t.logout}</span>
          </button>
        </div>
      )}
      <button
        type="button"
        ref={button}
        className="profile-button"
        aria-haspopup="menu"
        aria-expanded={open}
        title={`${t.profileLauncher}: ${name}`}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="profile-avatar">
          {image ? (
            <img src={image} alt="" draggable={false} onError={() => setFailedImage(image)} />
          ) : (
            <UserRound size={20} aria-hidden="true" />
          )}
          <span className="profile-dot" />
        </span>
        <span className="profile-name">{name}</span>
      </button>
    </div>
  );
}
