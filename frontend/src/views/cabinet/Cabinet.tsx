// The personal cabinet: the site's cabinet record in five tabs, read through the shared site cache.
import { useState } from "react";
import { UserRound, Wallet } from "lucide-react";
import { SiteLinkButton, TabStrip, ViewFrame, ViewHeader, siteUrl } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import { formatCount } from "../../i18n/format";
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import { openTicketCount, useCabinetRecord, type CabinetData } from "../../site/cabinetData";
import { offeredCabinetTabs, shownCabinetTab, type CabinetTabId } from "./cabinetTabs";
import { CabinetAccounts } from "./CabinetAccounts";
import { CabinetBonuses } from "./CabinetBonuses";
import { CabinetRankings } from "./CabinetRankings";
import { CabinetProfile } from "./CabinetProfile";
import { SupportView } from "./SupportView";
import { RecordPending, SignInOffer } from "./cabinetParts";
import "./cabinet.css";

export type { CabinetData };
export { SupportView };
export type { SupportViewProps } from "./SupportView";

export interface CabinetProps {
  apiBase: string | null;
  cfg: RemoteUiConfig;
  loggedIn: boolean;
  onLogin: () => void;
  onAddAccount: () => void;
  onBugReport: () => void;
}

export function Cabinet({ apiBase, cfg, loggedIn, onLogin, onAddAccount, onBugReport }: CabinetProps) {
  const { t, lang } = useI18n();
  const [chosen, setChosen] = useState<CabinetTabId>("accounts");
  const { data, failed, reload } = useCabinetRecord(loggedIn);

  if (!loggedIn) {
    return (
      <ViewFrame className="cabinet">
        <ViewHeader icon={<UserRound size={20} />} title={t.cabinetTab} sub={t.cabinetSub} />
        <SignInOffer text={t.cabinetLoginText} onLogin={onLogin} />
      </ViewFrame>
    );
  }

  const site = data?.site ?? apiBase;
  const offered = offeredCabinetTabs(cfg);
  const tab = shownCabinetTab(chosen, offered);
  const labels: Record<CabinetTabId, string> = {
    accounts: t.cabinetAccounts,
    bonuses: t.cabinetBonuses,
    rankings: t.cabinetRankings,
    support: t.cabinetSupport,
    profile: t.cabinetProfile,
  };
  const openTickets = openTicketCount(data);
  const options = offered.map((id) => ({ id, label: labels[id], count: id === "support" && openTickets > 0 ? openTickets : undefined }));

  const pane = (d: CabinetData) => {
    switch (tab) {
      case "accounts":
        return <CabinetAccounts data={d} site={site} cfg={cfg} onAddAccount={onAddAccount} reload={reload} />;
      case "bonuses":
        return <CabinetBonuses data={d} site={site} cfg={cfg} reload={reload} />;
      case "support":
        return <SupportView data={d} site={site} onBugReport={onBugReport} />;
      case "profile":
        return <CabinetProfile data={d} site={site} />;
      default:
        return null;
    }
  };

  let body;
  if (tab === "rankings") body = <CabinetRankings site={site} />;
  else if (data) body = pane(data);
  else body = <RecordPending failed={failed} reload={reload} />;

  return (
    <ViewFrame className="cabinet">
      <ViewHeader
        icon={<UserRound size={20} />}
        title={data?.user.name ?? t.cabinetTab}
        sub={data?.user.email ?? t.cabinetSub}
        right={
          data && (
            <>
              <span className="cab-coins" title="VC">
                <Wallet size={15} aria-hidden="true" />
                <span className="mono">{formatCount(data.coins, lang)}</span> VC
              </span>
              <SiteLinkButton primary href={siteUrl(site, "/cabinet/shop")}>
                {t.cabinetShop}
              </SiteLinkButton>
            </>
          )
        }
      />
      {offered.length > 0 && <TabStrip value={tab} options={options} onChange={setChosen} label={t.cabinetTab} />}
      <div className="cab-body scroll-slim" key={tab}>
        {body}
      </div>
    </ViewFrame>
  );
}
