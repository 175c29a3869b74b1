// Which game account the main button signs in with: a linked account, a saved login, or manual entry.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Check, ChevronDown, KeyRound, Link2, LogIn, Plus, UserRound } from "lucide-react";
import type { AccountOverview } from "../bridge/records";
import { fillText } from "../i18n/fillText";
import { useOutsideClose } from "../layout/useOutsideClose";
import { useI18n } from "../i18n/I18nProvider";

export interface AccountPickerProps {
  loggedIn: boolean;
  accounts: AccountOverview[];
  savedOnly: string[];
  value: string;
  linkOffer: string[];
  disabled: boolean;
  onChange: (value: string) => void;
  onAddAccount: () => void;
  onLinkOffer: () => void;
  onLogin: () => void;
}

interface Option {
  value: string;
  label: string;
  side: string;
  saved: boolean;
}

export function AccountPicker(props: AccountPickerProps) {
  const { loggedIn, accounts, savedOnly, value, linkOffer, disabled, onChange, onAddAccount, onLinkOffer, onLogin } = props;
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [focus, setFocus] = useState(0);
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const entries = useRef<(HTMLElement | null)[]>([]);

  const options: Option[] = [
    ...(loggedIn
      ? [
          ...accounts.map((a) => ({ value: a.login, label: a.login, side: fillText(t.accChars, { n: a.characters.length }), saved: false })),
          ...savedOnly.map((l) => ({ value: l, label: l, side: t.playSavedTag, saved: true })),
        ]
      : []),
    { value: "", label: t.accNoAuto, side: "", saved: false },
  ];
  const foundAt = options.findIndex((o) => o.value === value);
  const selectedAt = foundAt >= 0 ? foundAt : options.length - 1;
  const selected = options[selectedAt];
  const auto = selected.value !== "";

  const buttons = loggedIn
    ? [
        ...(linkOffer.length > 0
          ? [{ key: "link", icon: <Link2 size={14} />, label: fillText(t.amLinkOffer, { login: linkOffer.join(", ") }), hint: t.amLinkOfferHint, run: onLinkOffer }]
          : []),
        { key: "add", icon: <Plus size={14} />, label: t.cabinetAddAccount, hint: undefined, run: onAddAccount },
      ]
    : [{ key: "login", icon: <LogIn size={14} />, label: t.accLoginToChoose, hint: undefined, run: onLogin }];
  const entryCount = options.length + buttons.length;

  const openAt = (index: number) => {
    setFocus(index);
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  useEffect(() => {
    if (open) entries.current[focus]?.focus();
  }, [open, focus]);

  useOutsideClose(open, menu, trigger, () => setOpen(false));

  const onTriggerKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      openAt(selectedAt);
    }
  };
  const onMenuKey = (e: KeyboardEvent) => {
    const move: Record<string, number> = {
      ArrowDown: (focus + 1) % entryCount,
      ArrowUp: (focus - 1 + entryCount) % entryCount,
      Home: 0,
      End: entryCount - 1,
    };
    if (e.key in move) {
      e.preventDefault();
      setFocus(move[e.key]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      close(true);
    }
  };
  const hint = auto ? t.accAutoOn : t.accAutoOff;

  return (
    <div className="account-picker">
      <button
        type="button"
        ref={trigger}
        className="account-trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        title={`${t.accLabel}: ${selected.label} · ${hint}`}
        onClick={() => (open ? close(false) : openAt(selectedAt))}
        onKeyDown={onTriggerKey}
      >
        <span className="sr-only">
          {t.accLabel} · {hint}
        </span>
        {auto ? <KeyRound className="account-icon-auto" size={15} aria-hidden="true" /> : <UserRound size={15} aria-hidden="true" />}
        <span className="account-trigger-label">{selected.label}</span>
        {linkOffer.length > 0 && <span className="account-dot account-dot-warn" aria-hidden="true" />}
        <span className={auto ? "account-dot account-dot-on" : "account-dot"} aria-hidden="true" />
        <ChevronDown className={open ? "account-chevron account-chevron-open" : "account-chevron"} size={15} aria-hidden="true" />
      </button>
      {open && (
        <div className="account-menu glass menu-pop" ref={menu} onKeyDown={onMenuKey}>
          <div className="account-list scroll-slim" role="listbox" aria-label={t.accLabel}>
            {options.map((o, i) => (
              <div
                key={`${o.saved ? "s" : "a"}:${o.value}`}
                ref={(el) => {
                  entries.current[i] = el;
                }}
                role="option"
                tabIndex={-1}
                aria-selected={i === selectedAt}
                className="account-option"
                data-saved={o.saved ? "true" : undefined}
                title={o.saved ? `${o.label}: ${t.playSavedHint}` : o.label}
                onClick={() => {
                  onChange(o.value);
                  close(true);
                }}
                onKeyDown={(e) => {
                  if (e.key === "Enter" || e.key === " ") {
                    e.preventDefault();
                    onChange(o.value);
                    close(true);
                  }
                }}
              >
                {o.value ? (
                  <KeyRound className={i === selectedAt ? "account-icon-selected" : "account-icon-muted"} size={14} aria-hidden="true" />
                ) : (
                  <UserRound size={14} aria-hidden="true" />
                )}
                <span className="account-option-label">{o.label}</span>
                {o.side && <span className="account-option-side">{o.side}</span>}
                {i === selectedAt && <Check className="account-option-check" size={14} aria-hidden="true" />}
              </div>
            ))}
          </div>
          <div className="account-menu-foot">
            {buttons.map((b, j) => (
              <button
                key={b.key}
                type="button"
                ref={(el) => {
                  entries.current[options.length + j] = el;
                }}
                tabIndex={-1}
                className="account-menu-btn"
                title={b.hint}
                onClick={() => {
                  // The dialog this opens gives the focus back to the picker when it closes.
                  close(true);
                  b.run();
                }}
              >
                <span aria-hidden="true">{b.icon}</span>
                <span>{b.label}</span>
              </button>
            ))}
            <p className="account-note">{t.playTokenNote}</p>
          </div>
        </div>
      )}
    </div>
  );
}
