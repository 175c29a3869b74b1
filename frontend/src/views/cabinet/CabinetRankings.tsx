// The rankings pane: five public boards from the site, read through the shared site cache.
import { useState } from "react";
import { LoadingLine, NoteBox, SiteLinkButton, TabStrip, siteUrl } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import { siteResources, useSiteResource } from "../../site/siteCache";
import { rankRows, readRankings, type RankBoard } from "../../site/cabinetData";

export function CabinetRankings({ site }: { site: string | null }) {
  const { t } = useI18n();
  const [board, setBoard] = useState<RankBoard>("pvp");
  const res = useSiteResource(siteResources.rankings, readRankings);
  if (res.failed) return <NoteBox>{t.siteUnavailable}</NoteBox>;
  if (res.data === null) return <LoadingLine label={t.loading} />;
  const rows = rankRows(res.data, board, t.lvl, t.cabinetNoOwner);
  const boards = [
    { id: "pvp" as const, label: "PvP" },
    { id: "pk" as const, label: "PK" },
    { id: "clans" as const, label: t.rankClans },
    { id: "olympiad" as const, label: t.rankOlympiad },
    { id: "castles" as const, label: t.rankCastles },
  ];
  return (
    <div className="cab-pane">
      <div className="cab-toprow">
        <TabStrip value={board} options={boards} onChange={setBoard} />
        <SiteLinkButton href={siteUrl(site, "/cabinet/rankings")}>{t.openOnSite}</SiteLinkButton>
      </div>
      {rows.length === 0 ? (
        <NoteBox>{t.nothingFound}</NoteBox>
      ) : (
        <table className="rank-table">
          <tbody>
            {rows.map((r, i) => (
              <tr key={i}>
                <td className="mono rank-place">{r.place}</td>
                <td className="rank-name">{r.name}</td>
                <td className="cab-muted">{r.detail}</td>
                <td className="mono rank-value">{r.value}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
