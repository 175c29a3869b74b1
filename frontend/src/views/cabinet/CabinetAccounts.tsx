// The accounts pane: game accounts with their characters, password change, character title and the
// move-to-town request for a stuck character.
import { useState } from "react";
import { Check, Crown, Gamepad2, KeyRound, LoaderCircle, Plus } from "lucide-react";
import { api } from "../../bridge/api";
import { NoteBox, SiteLinkButton, siteUrl } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import { fillText } from "../../i18n/fillText";
import { rejectionSaid, said, words } from "../../i18n/said";
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import type { CabinetAccount, CabinetData } from "../../site/cabinetData";
import { cabinetCalls } from "./cabinetCalls";
import { ActionMessage, type ActionResult } from "./cabinetParts";


export const minCabinetPassword = 4;
export const maxTitleLength = 16;

interface Props {
  data: CabinetData;
  site: string | null;
  cfg: RemoteUiConfig;
  onAddAccount: () => void;
  reload: () => Promise<void>;
}

// An editor opened under a card is scrolled into view whole; its field takes the focus by itself.
const showWhole = (el: HTMLElement | null) => el?.scrollIntoView?.({ block: "nearest" });

export function CabinetAccounts({ data, site, cfg, onAddAccount, reload }: Props) {
  const { t } = useI18n();
  const [pass, setPass] = useState<{ login: string; value: string } | null>(null);
  const [svc, setSvc] = useState<{ login: string; name: string; title: string } | null>(null);
  const [sos, setSos] = useState<{ login: string; name: string } | null>(null);
  const [msg, setMsg] = useState<ActionResult | null>(null);
  const [busy, setBusy] = useState(false);
  const sosOn = data.modules.unstuck && cfg.cabinet.sos === true;

  const act = async (run: () => Promise<void>) => {
    setBusy(true);
    try {
      await run();
    } catch (e) {
      setMsg({ ok: false, text: rejectionSaid(e) });
    } finally {
      setBusy(false);
    }
  };

  const savePassword = (login: string, value: string) =>
    act(async () => {
      await api.changeGameAccountPassword(login, value);
      setMsg({ ok: true, text: said("cabinetPassChanged") });
      setPass(null);
    });

  const saveTitle = (name: string, title: string) =>
    act(async () => {
      const r = await cabinetCalls.saveTitle(name, title);
      if (r.ok) {
        setMsg({ ok: true, text: said("cabinetSvcTitleSaved") });
        setSvc(null);
        void reload();
      } else {
        setMsg({ ok: false, refusal: r, byCode: true });
      }
    });

  // A rejected request leaves the confirmation open and the record as it was.
  const confirmSos = (login: string, name: string) =>
    act(async () => {
      const r = await cabinetCalls.unstuck(login, name);
      setMsg(r.ok ? { ok: true, text: said("cabinetSosDone", { name: words(name) }) } : { ok: false, refusal: r });
      setSos(null);
      void reload();
    });

  const card = (acc: CabinetAccount, index: number) => {
    const passOpen = pass?.login === acc.login;
    return (
      <article key={`${acc.login}#${index}`} className="cab-card">
        <div className="cab-card-head">
          <Gamepad2 size={16} aria-hidden="true" />
          <span className="mono cab-login">{acc.login}</span>
          {cfg.cabinet.passwordChange === true && (
            <button type="button" className="cab-btn cab-btn-small" onClick={() => setPass(passOpen ? null : { login: acc.login, value: "" })}>
              <KeyRound size={14} aria-hidden="true" />
              <span>{t.cabinetChangePass}</span>
            </button>
          )}
        </div>
        {passOpen && (
          <form
            className="cab-editor"
            onSubmit={(e) => {
              e.preventDefault();
              if (pass.value.length >= minCabinetPassword && !busy) void savePassword(acc.login, pass.value);
            }}
          >
            <input
              type="password"
              autoFocus
              className="cab-input"
              placeholder={t.cabinetNewPass}
              value={pass.value}
              onChange={(e) => setPass({ login: acc.login, value: e.target.value })}
            />
            <button type="submit" className="cab-btn cab-btn-primary" disabled={pass.value.length < minCabinetPassword || busy}>
              {t.save}
            </button>
          </form>
        )}
        {acc.characters.length === 0 ? (
          <p className="cab-muted">{t.cabinetNoChars}</p>
        ) : (
          <ul className="cab-chars">
            {acc.characters.map((c, ci) => (
              <li key={`${c.name}#${ci}`} className="cab-char">
                <span className={c.online ? "cab-dot cab-dot-online" : "cab-dot"} aria-hidden="true" />
                <span className="cab-char-name">{c.name}</span>
                {c.noble && <Crown size={13} className="cab-noble" aria-label="noble" />}
                <span className="cab-muted">{c.className}</span>
                <span className="mono cab-muted">
                  {t.lvl} {c.level}
                </span>
                <span className="cab-char-actions">
                  <button
                    type="button"
                    className="cab-btn cab-btn-small"
                    title={t.cabinetSvcHint}
                    onClick={() => setSvc(svc?.name === c.name ? null : { login: acc.login, name: c.name, title: "" })}
                  >
                    {t.cabinetSvc}
                  </button>
                  {sosOn && !c.online && (
                    <button type="button" className="cab-btn cab-btn-small cab-btn-warn" title={t.cabinetSosHint} onClick={() => setSos({ login: acc.login, name: c.name })}>
                      SOS
                    </button>
                  )}
                </span>
              </li>
            ))}
          </ul>
        )}
        {sos?.login === acc.login && (
          <div className="cab-confirm">
            <span>{fillText(t.cabinetSosConfirm, { name: sos.name })}</span>
            <button type="button" className="cab-btn cab-btn-primary" disabled={busy} onClick={() => void confirmSos(sos.login, sos.name)}>
              {t.confirm}
            </button>
            <button type="button" className="cab-btn" onClick={() => setSos(null)}>
              {t.cancel}
            </button>
          </div>
        )}
        {svc && svc.login === acc.login && acc.characters.some((c) => c.name === svc.name) && (
          <div key={svc.name} ref={showWhole} className="cab-editor cab-svc">
            <h4 className="cab-svc-title">
              {t.cabinetSvc}: {svc.name}
            </h4>
            <p className="cab-muted">{t.cabinetSvcHint}</p>
            <div className="cab-svc-row">
              <input
                className="cab-input"
                autoFocus
                maxLength={maxTitleLength}
                placeholder={t.cabinetSvcTitlePh}
                value={svc.title}
                onChange={(e) => setSvc({ ...svc, title: e.target.value.slice(0, maxTitleLength) })}
              />
              <button type="button" className="cab-btn cab-btn-primary" disabled={busy} onClick={() => void saveTitle(svc.name, svc.title)}>
                {busy ? <LoaderCircle size={14} className="spin" aria-hidden="true" /> : <Check size={14} aria-hidden="true" />}
                <span>{t.cabinetSvcSaveTitle}</span>
              </button>
            </div>
            <p className="cab-muted">
              {t.cabinetSvcPaid} <SiteLinkButton href={siteUrl(site, "/cabinet/accounts")}>{t.cabinetSvcOpenSite}</SiteLinkButton>
            </p>
          </div>
        )}
      </article>
    );
  };

  return (
    <div className="cab-pane">
      <div className="cab-toprow">
        <button type="button" className="cab-btn" onClick={onAddAccount}>
          <Plus size={15} aria-hidden="true" />
          <span>{t.cabinetAddAccount}</span>
        </button>
        {data.modules.exchange && <SiteLinkButton href={siteUrl(site, "/cabinet/exchange")}>{t.cabinetExchange}</SiteLinkButton>}
      </div>
      <ActionMessage msg={msg} />
      {data.accounts.length === 0 ? <NoteBox>{t.cabinetNoAccounts}</NoteBox> : data.accounts.map(card)}
    </div>
  );
}
