// The bonuses pane: promo code activation, the promo history and the web warehouse.
import { useState } from "react";
import { Gift } from "lucide-react";
import { GroupHeading, NoteBox, SiteLinkButton, siteUrl } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import type { CabinetData } from "../../site/cabinetData";
import { cabinetCalls, canActivatePromo, promoBody } from "./cabinetCalls";
import { ActionMessage, shortDate, type ActionResult } from "./cabinetParts";
import { obj, text } from "../../site/siteJson";
import { rejectionSaid, said, saidWithReason, words } from "../../i18n/said";

interface Props {
  data: CabinetData;
  site: string | null;
  cfg: RemoteUiConfig;
  reload: () => Promise<void>;
}

export function CabinetBonuses({ data, site, cfg, reload }: Props) {
  const { t } = useI18n();
  const [code, setCode] = useState("");
  const [login, setLogin] = useState(data.accounts[0]?.login ?? "");
  const [char, setChar] = useState("");
  const [msg, setMsg] = useState<ActionResult | null>(null);
  const [busy, setBusy] = useState(false);
  const chars = data.accounts.find((a) => a.login === login)?.characters ?? [];

  const activate = async () => {
    setBusy(true);
    try {
      const r = await cabinetCalls.promo(promoBody(code, login, char));
      if (r.ok) {
        setMsg({ ok: true, text: saidWithReason(said("cabinetPromoDone"), words(text(obj(r.data).reward))) });
        setCode("");
        void reload();
      } else {
        setMsg({ ok: false, refusal: r });
      }
    } catch (e) {
      setMsg({ ok: false, text: rejectionSaid(e) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="cab-pane">
      {cfg.cabinet.promo === true && (
        <form
          className="cab-card cab-promo"
          onSubmit={(e) => {
            e.preventDefault();
            if (canActivatePromo(code, busy)) void activate();
          }}
        >
          <h3 className="cab-card-title">
            <Gift size={16} aria-hidden="true" />
            <span>{t.cabinetPromoTitle}</span>
          </h3>
          <div className="cab-svc-row">
            <input
              className="cab-input mono"
              placeholder={t.cabinetPromoPlaceholder}
              value={code}
              onChange={(e) => setCode(e.target.value.toUpperCase())}
            />
            <button type="submit" className="cab-btn cab-btn-primary" disabled={!canActivatePromo(code, busy)}>
              {t.cabinetActivate}
            </button>
          </div>
          {data.accounts.length > 0 && (
            <div className="cab-svc-row">
              <span className="cab-muted">{t.cabinetPromoTarget}</span>
              <select
                className="cab-select"
                aria-label={t.cabinetPromoTarget}
                value={login}
                onChange={(e) => {
                  setLogin(e.target.value);
                  setChar("");
                }}
              >
                {data.accounts.map((a, i) => (
                  <option key={`${a.login}#${i}`} value={a.login}>
                    {a.login}
                  </option>
                ))}
              </select>
              <select className="cab-select" aria-label={t.cabinetPromoNoChar} value={char} onChange={(e) => setChar(e.target.value)}>
                <option value="">{t.cabinetPromoNoChar}</option>
                {chars.map((c, i) => (
                  <option key={`${c.name}#${i}`} value={c.name}>
                    {c.name}
                  </option>
                ))}
              </select>
            </div>
          )}
          <ActionMessage msg={msg} />
        </form>
      )}
      {data.promos.length > 0 && (
        <section>
          <GroupHeading>{t.cabinetPromoHistory}</GroupHeading>
          <ul className="cab-list">
            {data.promos.map((p) => (
              <li key={p.id} className="cab-row">
                <span className="mono">{p.code}</span>
                <span className="cab-grow">{p.rewardDescription ?? ""}</span>
                <span className="cab-muted">{shortDate(p.redeemedAt)}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {data.modules.warehouse && (
        <section>
          <div className="cab-toprow">
            <GroupHeading>
              {t.cabinetWarehouse} · {data.warehouseCount}
            </GroupHeading>
            {data.warehouseCount > 0 && <SiteLinkButton href={siteUrl(site, "/cabinet/bonuses")}>{t.cabinetClaimOnSite}</SiteLinkButton>}
          </div>
          {data.warehouse.length === 0 ? (
            <NoteBox>{t.cabinetWarehouseEmpty}</NoteBox>
          ) : (
            <ul className="cab-list">
              {data.warehouse.map((w) => (
                <li key={w.id} className="cab-row">
                  <span className="cab-grow">
                    {w.enchant > 0 ? `+${w.enchant} ` : ""}
                    {w.name}
                  </span>
                  <span className="mono">×{w.count}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
      )}
    </div>
  );
}
