// The knowledge base's item and monster sheets, read through the site cache and kept for 10 minutes.
import { useState, type ReactNode } from "react";
import { MapPin, Skull, Sword } from "lucide-react";
import { api } from "../../bridge/api";
import { GroupHeading, LoadingLine, NoteBox, SiteLinkButton, siteUrl } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import { formatCount } from "../../i18n/format";
import { itemIconUrl } from "../../lib/itemIcon";
import { useSiteCache, type SiteCacheView, type SiteRead } from "../../site/siteCache";
import type { SiteQuery } from "../../bridge/api";
import {
  formatChance,
  gradeLabel,
  lootName,
  readItemSheet,
  readMobSheet,
  sheetPath,
  type KbDrop,
  type KbLoot,
} from "./kbData";

export const kbTtlMs = 600_000;

// One knowledge-base read under its own cache key; no path means nothing is asked.
export function useKbData<T>(key: string | null, path: string | null, read: SiteRead<T>, query?: SiteQuery): SiteCacheView<T> {
  return useSiteCache(path ? key : null, () => api.siteGet(path ?? "", query), read, { ttl: kbTtlMs });
}

export function ItemIcon({ apiBase, ic }: { apiBase: string | null; ic: string }) {
  const url = itemIconUrl(apiBase, ic);
  const [broken, setBroken] = useState<string | null>(null);
  if (!url || broken === url) return <Sword size={18} className="kb-icon" aria-hidden="true" />;
  return <img className="kb-icon kb-icon-img" src={url} alt="" draggable={false} onError={() => setBroken(url)} />;
}

export function KbRow({ icon, name, meta, onOpen }: { icon: ReactNode; name: ReactNode; meta?: ReactNode; onOpen: () => void }) {
  return (
    <button type="button" className="kb-row" onClick={onOpen}>
      <span className="kb-row-icon">{icon}</span>
      <span className="kb-row-name">{name}</span>
      {meta != null && meta !== "" && <span className="kb-row-meta mono">{meta}</span>}
    </button>
  );
}

function SheetState<T>({ view, children }: { view: SiteCacheView<T>; children: (data: T) => ReactNode }) {
  const { t } = useI18n();
  if (view.data === null && view.failed) return <NoteBox>{t.siteUnavailable}</NoteBox>;
  if (view.data === null) return <LoadingLine label={t.loading} />;
  return <>{children(view.data)}</>;
}

function DropList({ title, empty, rows, onOpenMob }: { title: string; empty: string; rows: KbDrop[]; onOpenMob: (id: number) => void }) {
  const { t } = useI18n();
  return (
    <section className="kb-section">
      <GroupHeading>{title}</GroupHeading>
      {rows.length === 0 ? (
        <p className="cab-muted">{empty}</p>
      ) : (
        rows.map((d, i) => (
          <button key={`${d.id}#${i}`} type="button" className="kb-row kb-drop" onClick={() => onOpenMob(d.id)}>
            <span className="kb-row-name">
              {d.n}{" "}
              <span className="mono cab-muted">
                {t.lvl} {d.l}
              </span>
              {d.place && (
                <span className="kb-place">
                  <MapPin size={12} aria-hidden="true" /> {d.place}
                </span>
              )}
            </span>
            <span className="kb-chance mono">{formatChance(d.chance)}</span>
          </button>
        ))
      )}
    </section>
  );
}

export function ItemSheet({ id, apiBase, onOpenMob }: { id: number; apiBase: string | null; onOpenMob: (id: number) => void }) {
  const { t } = useI18n();
  const path = sheetPath("item", id);
  const view = useKbData(path ? `kb:${path}` : null, path, readItemSheet);
  if (!path) return <NoteBox>{t.siteUnavailable}</NoteBox>;
  return (
    <SheetState view={view}>
      {(s) => {
        const grade = gradeLabel(s.item.g);
        return (
          <div className="kb-sheet">
            <header className="kb-sheet-head">
              <ItemIcon apiBase={apiBase} ic={s.item.ic} />
              <div className="cab-grow">
                <h3 className="kb-sheet-title">{s.item.n}</h3>
                {grade && (
                  <p className="cab-muted">
                    {t.kbGrade} {grade}
                  </p>
                )}
              </div>
              <SiteLinkButton primary href={siteUrl(apiBase, `/knowledge-base?item=${id}`)}>
                {t.kbFullCard}
              </SiteLinkButton>
            </header>
            <DropList title={t.kbDropFrom} empty={t.kbNoDrop} rows={s.drops} onOpenMob={onOpenMob} />
            <DropList title={t.kbSpoilFrom} empty={t.kbNoSpoil} rows={s.spoils} onOpenMob={onOpenMob} />
          </div>
        );
      }}
    </SheetState>
  );
}

function LootList({ title, empty, rows, apiBase, onOpenItem }: { title: string; empty: string; rows: KbLoot[]; apiBase: string | null; onOpenItem: (id: number) => void }) {
  return (
    <section className="kb-section">
      <GroupHeading>{title}</GroupHeading>
      {rows.length === 0 ? (
        <p className="cab-muted">{empty}</p>
      ) : (
        rows.map((l, i) => (
          <KbRow
            key={`${l.id}#${i}`}
            icon={<ItemIcon apiBase={apiBase} ic={l.ic} />}
            name={lootName(l)}
            meta={formatChance(l.chance)}
            onOpen={() => onOpenItem(l.id)}
          />
        ))
      )}
    </section>
  );
}

export function MobSheet({ id, apiBase, onOpenItem }: { id: number; apiBase: string | null; onOpenItem: (id: number) => void }) {
  const { t, lang } = useI18n();
  const path = sheetPath("mob", id);
  const view = useKbData(path ? `kb:${path}` : null, path, readMobSheet);
  if (!path) return <NoteBox>{t.siteUnavailable}</NoteBox>;
  return (
    <SheetState view={view}>
      {({ mob, drops, spoils }) => {
        const stats = [
          ["HP ", mob.hp],
          ["XP ", mob.xp],
          ["SP ", mob.sp],
        ].filter(([, v]) => v !== null) as [string, number][];
        return (
          <div className="kb-sheet">
            <header className="kb-sheet-head">
              <Skull size={18} className="kb-icon" aria-hidden="true" />
              <div className="cab-grow">
                <h3 className="kb-sheet-title">
                  {mob.n}{" "}
                  <span className="mono cab-muted">
                    {t.lvl} {mob.l}
                  </span>
                </h3>
                {mob.place && (
                  <p className="kb-place">
                    <MapPin size={12} aria-hidden="true" /> {mob.place}
                  </p>
                )}
              </div>
              <SiteLinkButton primary href={siteUrl(apiBase, `/knowledge-base?mob=${id}`)}>
                {t.kbFullCard}
              </SiteLinkButton>
            </header>
            {stats.length > 0 && <p className="mono kb-stats">{stats.map(([label, v]) => `${label}${formatCount(v, lang)}`).join("  ")}</p>}
            <LootList title={t.kbDrop} empty={t.kbNoDrop} rows={drops} apiBase={apiBase} onOpenItem={onOpenItem} />
            <LootList title={t.kbSpoil} empty={t.kbNoSpoil} rows={spoils} apiBase={apiBase} onOpenItem={onOpenItem} />
          </div>
        );
      }}
    </SheetState>
  );
}
