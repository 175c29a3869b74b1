// The support section: the player's tickets from the cabinet record and the knowledge base.
import { useState } from "react";
import { Bug, LifeBuoy } from "lucide-react";
import { NoteBox, TabStrip, ViewFrame, ViewHeader } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import { SupportView } from "../cabinet/Cabinet";
import { useCabinetRecord } from "../../site/cabinetData";
import { RecordPending, SignInOffer } from "../cabinet/cabinetParts";
import { KnowledgeBase } from "./KnowledgeBase";
import { offeredSupportPanels, shownSupportPanel, type SupportPanel } from "./supportPanels";
import "./support.css";

export interface SupportProps {
  apiBase: string | null;
  loggedIn: boolean;
  cfg: RemoteUiConfig;
  onLogin: () => void;
  onBugReport: () => void;
  onOpenBosses: () => void;
}

function Tickets({ apiBase, loggedIn, read, onLogin, onBugReport }: { apiBase: string | null; loggedIn: boolean; read: boolean; onLogin: () => void; onBugReport: () => void }) {
  const { t } = useI18n();
  const { data, failed, reload } = useCabinetRecord(loggedIn && read);
  let body;
  if (!loggedIn)
    body = <SignInOffer text={t.supportLoginText} onLogin={onLogin} />;
  // Both panels switched off by the site: nothing is read, and a note stands in place of the list.
  else if (!read) body = <NoteBox>{t.siteUnavailable}</NoteBox>;
  else if (data) body = <SupportView data={data} site={data.site ?? apiBase} onBugReport={onBugReport} reportButton={false} />;
  else body = <RecordPending failed={failed} reload={reload} />;
  return (
    <ViewFrame className="support-view">
      <ViewHeader
        icon={<LifeBuoy size={20} />}
        title={t.navSupport}
        sub={t.supportSub}
        right={
          <button type="button" className="cab-btn" onClick={onBugReport}>
            <Bug size={15} aria-hidden="true" />
            <span>{t.reportProblem}</span>
          </button>
        }
      />
      <div className="cab-body scroll-slim">{body}</div>
    </ViewFrame>
  );
}

export default function Support({ apiBase, loggedIn, cfg, onLogin, onBugReport, onOpenBosses }: SupportProps) {
  const { t } = useI18n();
  const [chosen, setChosen] = useState<SupportPanel | null>(null);
  const offered = offeredSupportPanels(cfg);
  const panel = shownSupportPanel(chosen, offered);
  const labels: Record<SupportPanel, string> = { tickets: t.cabinetSupport, kb: t.kbTab };
  return (
    <div className="support-section">
      {offered.length > 1 && <TabStrip value={panel} options={offered.map((id) => ({ id, label: labels[id] }))} onChange={setChosen} label={t.navSupport} />}
      {panel === "kb" ? (
        <KnowledgeBase apiBase={apiBase} onSelectTab={() => onOpenBosses()} />
      ) : (
        <Tickets apiBase={apiBase} loggedIn={loggedIn} read={offered.includes("tickets")} onLogin={onLogin} onBugReport={onBugReport} />
      )}
    </div>
  );
}
