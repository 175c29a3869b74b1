// The updates section: every patch note, filtered by category and grouped by day.
import { useState } from "react";
import { ArrowUpRight, FileText } from "lucide-react";
import type { PatchNote } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import { formatDay } from "../../i18n/format";
import type { TextKey } from "../../i18n/texts";
import { LoadingLine, NoteBox, TabStrip, ViewFrame, ViewHeader, siteUrl } from "../../layout/blocks";
import { openLink } from "../../layout/openLink";
import { groupByDay } from "./groupByDay";

export interface UpdatesViewProps {
  apiBase: string | null;
  items: PatchNote[] | null;
  failed: boolean;
}

type Area = "ALL" | "GAMESERVER" | "CLIENT" | "SITE" | "LAUNCHER";

const areas: readonly { id: Area; label: TextKey }[] = [
  { id: "ALL", label: "newsAreaAll" },
  { id: "GAMESERVER", label: "newsAreaServer" },
  { id: "CLIENT", label: "newsAreaClient" },
  { id: "SITE", label: "newsAreaSite" },
  { id: "LAUNCHER", label: "newsAreaLauncher" },
];

export function UpdatesView({ apiBase, items, failed }: UpdatesViewProps) {
  const { t, lang } = useI18n();
  const [area, setArea] = useState<Area>("ALL");
  const chosen = (items ?? []).filter((n) => area === "ALL" || n.category === area);
  const areaLabel = (category: string) => {
    const known = areas.find((a) => a.id !== "ALL" && a.id === category);
    return known ? t[known.label] : category;
  };

  let body;
  if (!items) body = failed ? <NoteBox>{t.newsFailed}</NoteBox> : <LoadingLine label={t.newsLoading} />;
  else if (chosen.length === 0) body = <NoteBox>{t.newsEmpty}</NoteBox>;
  else
    body = groupByDay(chosen).map((g) => (
      <section key={g.day} className="news-day">
        <h3 className="news-day-title">{formatDay(g.day, lang)}</h3>
        {g.notes.map((n, i) => (
          <article key={`${n.title}_${i}`} className="news-row">
            <span className="news-row-area">{areaLabel(n.category)}</span>
            <div className="news-row-text">
              <h4 className="news-row-title">{n.title}</h4>
              {/* Bodies are plain text: markup in them shows as written. */}
              {n.body && <p className="news-row-body">{n.body}</p>}
            </div>
          </article>
        ))}
      </section>
    ));

  const onSite = siteUrl(apiBase, "/patch-notes");
  return (
    <ViewFrame className="updates">
      <ViewHeader
        icon={<FileText size={18} />}
        title={t.navUpdates}
        sub={t.newsSub}
        right={
          onSite && (
            <button type="button" className="text-btn" onClick={() => openLink(onSite)}>
              <span>{t.newsOnSite}</span>
              <ArrowUpRight size={14} aria-hidden="true" />
            </button>
          )
        }
      />
      <TabStrip value={area} options={areas.map((a) => ({ id: a.id, label: t[a.label] }))} onChange={setArea} label={t.navUpdates} />
      <div className="news-body scroll-slim">{body}</div>
    </ViewFrame>
  );
}
