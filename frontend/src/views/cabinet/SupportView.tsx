// The ticket list of the cabinet record, shown in the cabinet and in the support section.
import { Bug, LifeBuoy } from "lucide-react";
import { NoteBox, SiteLinkButton, siteUrl } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import type { Texts } from "../../i18n/texts";
import type { CabinetData } from "../../site/cabinetData";

export interface SupportViewProps {
  data: CabinetData;
  site: string | null;
  onBugReport: () => void;
  reportButton?: boolean;
}

export function ticketStatusText(t: Texts, status: string): string {
  switch (status) {
    case "NEW":
      return t.ticketNew;
    case "IN_PROGRESS":
      return t.ticketInProgress;
    case "WAITING_FOR_USER":
      return t.ticketWaiting;
    case "TESTING":
      return t.ticketTesting;
    case "RESOLVED":
      return t.ticketResolved;
    default:
      return t.ticketClosed;
  }
}

export function SupportView({ data, site, onBugReport, reportButton = true }: SupportViewProps) {
  const { t } = useI18n();
  return (
    <div className="cab-pane">
      <div className="cab-toprow">
        {reportButton && (
          <button type="button" className="cab-btn" onClick={onBugReport}>
            <Bug size={15} aria-hidden="true" />
            <span>{t.reportProblem}</span>
          </button>
        )}
        <SiteLinkButton href={siteUrl(site, "/cabinet/tickets")}>{t.cabinetAllTickets}</SiteLinkButton>
      </div>
      {data.tickets.length === 0 ? (
        <NoteBox>{t.cabinetNoTickets}</NoteBox>
      ) : (
        <ul className="cab-list ticket-list">
          {data.tickets.map((tk) => (
            <li key={tk.id} className="ticket-row" data-open={tk.open}>
              <LifeBuoy size={16} className={tk.open ? "ticket-icon ticket-icon-open" : "ticket-icon"} aria-hidden="true" />
              <span className="ticket-subject">
                <span className="mono">#{tk.id} </span>
                {tk.subject}
              </span>
              {tk.answered && tk.open && <span className="ticket-answered">{t.ticketAnswered}</span>}
              <span className="ticket-status">{ticketStatusText(t, tk.status)}</span>
              <SiteLinkButton href={siteUrl(site, `/cabinet/tickets/${tk.id}`)}>{t.open}</SiteLinkButton>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
