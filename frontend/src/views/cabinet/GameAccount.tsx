// The game account dialog: lists, creates and links the profile's game accounts, changes their passwords,
// and keeps or forgets game passwords saved on this PC. Every change the footer's account picker shows is
// announced on the page bus as "accounts".
import { useCallback, useEffect, useRef, useState } from "react";
import { Check, KeyRound, Link, LoaderCircle, Plus, UserPlus, X } from "lucide-react";
import { api } from "../../bridge/api";
import type { SavedAccount } from "../../bridge/records";
import { readSavedAccounts } from "../../bridge/savedAccounts";
import { emitBus } from "../../lib/bus";
import { useI18n } from "../../i18n/I18nProvider";
import { rejectionSaid, said, saidWithReason, sayIn, words, type Said } from "../../i18n/said";
import { accountLogins } from "../../site/gameAccounts";
import { DialogFrame } from "./cabinetParts";
import "./cabinet.css";

export interface GameAccountModalProps {
  onClose: () => void;
  offerLogins?: string[];
}

type FormMode = "none" | "create" | "claim";

interface PassResult {
  login: string;
  ok: boolean;
  text: Said;
}

export function GameAccountModal({ onClose, offerLogins = [] }: GameAccountModalProps) {
  const { t } = useI18n();
  const [accounts, setAccounts] = useState<string[] | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const editingNow = useRef(editing);
  editingNow.current = editing;
  const [newPass, setNewPass] = useState("");
  const [passBusy, setPassBusy] = useState(false);
  const [passResult, setPassResult] = useState<PassResult | null>(null);
  const [mode, setMode] = useState<FormMode>("none");
  const [login, setLogin] = useState("");
  const [password, setPassword] = useState("");
  // Which of the form's buttons runs now: its own spinner turns, the others wait.
  const [formBusy, setFormBusy] = useState<"primary" | "save" | null>(null);
  const [formError, setFormError] = useState<Said | null>(null);
  const [saved, setSaved] = useState<SavedAccount[]>([]);
  const [savedMsg, setSavedMsg] = useState<Said | null>(null);

  // Only the newest read of each list may answer: an older one that ends late (a failure above all)
  // would hide the account just created.
  const accountsRead = useRef(0);
  const savedRead = useRef(0);

  const loadAccounts = useCallback(() => {
    const read = ++accountsRead.current;
    setLoadFailed(false);
    setAccounts(null);
    api.listGameAccounts().then(
      (list) => read === accountsRead.current && setAccounts(accountLogins(list)),
      () => read === accountsRead.current && setLoadFailed(true),
    );
  }, []);

  const loadSaved = useCallback(() => {
    const read = ++savedRead.current;
    api.savedAccountsList().then(
      (list) => read === savedRead.current && setSaved(readSavedAccounts(list)),
      () => read === savedRead.current && setSaved([]),
    );
  }, []);

  useEffect(() => {
    loadSaved();
    loadAccounts();
  }, [loadSaved, loadAccounts]);

  const resetForm = () => {
    setMode("none");
    setLogin("");
    setPassword("");
    setFormError(null);
  };

  const formReady = formBusy === null && login.trim() !== "" && password !== "";

  const runForm = async (which: "primary" | "save", call: () => Promise<unknown>, after: () => void) => {
    setFormBusy(which);
    setFormError(null);
    try {
      await call();
      after();
    } catch (e) {
      setFormError(rejectionSaid(e));
    } finally {
      setFormBusy(null);
    }
  };

  const submitPrimary = () =>
    runForm(
      "primary",
      () => (mode === "claim" ? api.claimGameAccount(login.trim(), password) : api.createGameAccount(login.trim(), password)),
      () => {
        resetForm();
        loadAccounts();
        emitBus("accounts");
      },
    );

  const savePassword = () => {
    let saved: SavedAccount = { login: "", kept: "keyring" };
    return runForm(
      "save",
      async () => {
        saved = await api.savedAccountSave(login.trim(), password);
      },
      () => {
        setSavedMsg(saidWithReason(said(saved.kept === "file" ? "gaSavedInFile" : "gaSavedDone"), words(saved.login)));
        resetForm();
        loadSaved();
        emitBus("accounts");
      },
    );
  };

  const changePassword = async (forLogin: string) => {
    setPassBusy(true);
    try {
      await api.changeGameAccountPassword(forLogin, newPass);
      setPassResult({ login: forLogin, ok: true, text: said("cabinetPassChanged") });
      // Meanwhile the player may have opened another row's editor: that one stays open with its text.
      if (editingNow.current === forLogin) {
        setEditing(null);
        setNewPass("");
      }
    } catch (e) {
      setPassResult({ login: forLogin, ok: false, text: rejectionSaid(e) });
    } finally {
      setPassBusy(false);
    }
  };

  // Whatever the removal answers, the list is read again and the picker told.
  const removeSaved = (forLogin: string) => {
    setSavedMsg(null);
    api
      .savedAccountRemove(forLogin)
      // A keyring that kept the entry is said here: the launcher no longer uses the password.
      .catch((e) => setSavedMsg(rejectionSaid(e)))
      .finally(() => {
        loadSaved();
        emitBus("accounts");
      });
  };

  const toggleEditor = (forLogin: string) => {
    setEditing(editing === forLogin ? null : forLogin);
    setNewPass("");
    setPassResult(null);
  };

  const list = () => {
    if (loadFailed)
      return (
        <div className="ga-note">
          <p>{t.gaLoadError}</p>
          <button type="button" className="cab-btn" onClick={loadAccounts}>
            {t.retry}
          </button>
        </div>
      );
    if (accounts === null)
      return (
        <p className="ga-loading">
          <LoaderCircle size={15} className="spin" aria-hidden="true" /> {t.loading}
        </p>
      );
    if (accounts.length === 0) return <div className="ga-empty">{t.gaEmpty}</div>;
    return (
      <ul className="ga-list">
        {accounts.map((acc, i) => (
          <li key={`${acc}#${i}`} className="ga-account">
            <div className="ga-account-row">
              <UserPlus size={15} aria-hidden="true" />
              <span className="mono ga-grow">{acc}</span>
              <button type="button" className="cab-btn cab-btn-small" onClick={() => toggleEditor(acc)}>
                <KeyRound size={14} aria-hidden="true" />
                <span>{t.gaPassword}</span>
              </button>
            </div>
            {editing === acc && (
              <form
                className="cab-svc-row"
                onSubmit={(e) => {
                  e.preventDefault();
                  if (newPass !== "" && !passBusy) void changePassword(acc);
                }}
              >
                <input
                  type="password"
                  className="cab-input"
                  autoFocus
                  placeholder={t.gaNewPass}
                  value={newPass}
                  onChange={(e) => setNewPass(e.target.value)}
                />
                <button type="submit" className="cab-btn cab-btn-primary" disabled={newPass === "" || passBusy}>
                  {passBusy ? <LoaderCircle size={14} className="spin" aria-hidden="true" /> : <Check size={14} aria-hidden="true" />}
                  <span>{t.save}</span>
                </button>
              </form>
            )}
            {passResult?.login === acc && (
              <p className={passResult.ok ? "action-msg action-msg-ok" : "action-msg action-msg-bad"} role="status">
                {sayIn(t, passResult.text)}
              </p>
            )}
          </li>
        ))}
      </ul>
    );
  };

  const form = () => {
    if (mode === "none")
      return (
        <div className="cab-toprow">
          <button type="button" className="cab-btn" onClick={() => setMode("create")}>
            <Plus size={15} aria-hidden="true" />
            <span>{t.gaCreateNew}</span>
          </button>
          <button type="button" className="cab-btn" onClick={() => setMode("claim")}>
            <Link size={15} aria-hidden="true" />
            <span>{t.gaClaimExisting}</span>
          </button>
        </div>
      );
    return (
      <form
        className="ga-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (formReady) void submitPrimary();
        }}
      >
        <h3 className="cab-card-title">{mode === "claim" ? t.gaClaimTitle : t.gaNewTitle}</h3>
        {mode === "claim" && (
          <>
            <p className="cab-muted">{t.gaClaimText}</p>
            <p className="ga-boxed">{t.gaClaimOrSave}</p>
          </>
        )}
        <input
          className="cab-input mono"
          autoFocus
          placeholder={t.gaLogin}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          autoComplete="off"
          value={login}
          onChange={(e) => setLogin(e.target.value)}
        />
        <input
          type="password"
          className="cab-input mono"
          placeholder={t.gaPassword}
          autoComplete="new-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {formError && (
          <p className="action-msg action-msg-bad" role="alert">
            {sayIn(t, formError)}
          </p>
        )}
        <div className="cab-toprow">
          <button type="submit" className="cab-btn cab-btn-primary" disabled={!formReady}>
            {formBusy === "primary" && <LoaderCircle size={14} className="spin" aria-hidden="true" />}
            <span>{mode === "claim" ? t.gaClaim : t.gaCreate}</span>
          </button>
          <button type="button" className="cab-btn" onClick={resetForm}>
            {t.cancel}
          </button>
          {mode === "claim" && (
            <button type="button" className="cab-btn" disabled={!formReady} onClick={() => void savePassword()}>
              {formBusy === "save" ? <LoaderCircle size={14} className="spin" aria-hidden="true" /> : <KeyRound size={14} aria-hidden="true" />}
              <span>{t.gaSavePassword}</span>
            </button>
          )}
        </div>
      </form>
    );
  };

  return (
    <DialogFrame title={t.gaTitle} titleId="ga-title" className="ga-dialog" onClose={onClose}>
      <p className="cab-muted">{t.gaDesc}</p>
      {offerLogins.length > 0 && (
        <div className="ga-offers">
          <p>{t.amLinkOfferHint}</p>
          <div className="cab-toprow">
            {offerLogins.map((l, i) => (
              <button
                key={`${l}#${i}`}
                type="button"
                className="cab-btn"
                onClick={() => {
                  setMode("claim");
                  setLogin(l);
                  setPassword("");
                  setFormError(null);
                }}
              >
                <Link size={14} aria-hidden="true" />
                <span className="mono">{l}</span>
              </button>
            ))}
          </div>
        </div>
      )}
      {list()}
      <hr className="dialog-divider" />
      {form()}
      {(saved.length > 0 || savedMsg !== null) && (
        <>
          <hr className="dialog-divider" />
          <section className="ga-saved">
            <h3 className="cab-card-title">{t.gaSavedTitle}</h3>
            <p className="cab-muted">{t.gaSavedHint}</p>
            {savedMsg !== null && <p className="action-msg action-msg-ok">{sayIn(t, savedMsg)}</p>}
            <div className="cab-toprow">
              {saved.map((s, i) => (
                <span key={`${s.login}#${i}`} className="ga-chip">
                  <KeyRound size={13} aria-hidden="true" />
                  <span className="mono">{s.login}</span>
                  {s.kept !== "" && <span className="ga-chip-place">{s.kept === "file" ? t.gaSavedInOwnerFile : t.gaSavedInKeyring}</span>}
                  <button type="button" className="ga-chip-remove" title={t.gaSavedRemove} aria-label={t.gaSavedRemove} onClick={() => removeSaved(s.login)}>
                    <X size={12} aria-hidden="true" />
                  </button>
                </span>
              ))}
            </div>
          </section>
        </>
      )}
    </DialogFrame>
  );
}
