// The game's bosses from the site's knowledge base: who is alive, whose spawn window is open, whose
// opens later; with favourites, a search, the epic filter and the alerts switch.
import { useMemo, useState } from "react";
import { Bell, BellOff, Crown, MapPin, Search, Star } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import type { Texts } from "../../i18n/texts";
import { formatDuration } from "../../i18n/format";
import { GroupHeading, type GroupTone, LoadingLine, NoteBox, SiteLinkButton, TabStrip, ViewFrame, ViewHeader, siteUrl } from "../../layout/blocks";
import { useBossAlertPref, useBossFavorites, useBosses } from "../../state/launcher/bossHooks";
import {
  bossList,
  filterBosses,
  groupBosses,
  initialBossTab,
  isEpic,
  type BossInfo,
  type BossStatus,
  type BossTab,
} from "../../site/bosses";

export interface BossTrackerProps {
  apiBase: string | null;
}

export function bossStatusText(status: BossStatus, boss: BossInfo, now: number, t: Texts): string {
  switch (status) {
    case "alive":
      return t.bossAlive;
    case "window":
      return `${t.bossWindowOpen} · ${t.bossUntil} ${formatDuration((boss.state?.to ?? 0) - now)}`;
    case "later":
      return `${t.bossWindowIn} ${formatDuration((boss.state?.from ?? 0) - now)}`;
    default: {
      const rsp = boss.rsp;
      if (Array.isArray(rsp) && rsp.length >= 2) {
        return `${t.bossRespawn} ${formatDuration(rsp[0])} ± ${formatDuration(rsp[1])}`;
      }
      return "—";
    }
  }
}

export function BossTracker({ apiBase }: BossTrackerProps) {
  const { t } = useI18n();
  const { data, error } = useBosses(true);
  const { fav, toggle } = useBossFavorites();
  const alerts = useBossAlertPref();
  const [tab, setTab] = useState<BossTab>(() => initialBossTab(fav));
  const [search, setSearch] = useState("");
  const [unknownOpen, setUnknownOpen] = useState(false);

  const filtered = useMemo(() => filterBosses(bossList(data), tab, search, fav), [data, tab, search, fav]);
  // Times are taken when the list changes (new data every minute), not on every render.
  const { groups, now } = useMemo(() => {
    const at = Date.now() / 1000;
    return { groups: groupBosses(filtered, at), now: at };
  }, [filtered]);

  const chooseTab = (next: BossTab) => {
    setTab(next);
    setSearch("");
  };

  const sub = data ? (data.live ? t.bossLive : t.bossNoLive) : t.bossSub;
  const shownGroups: { status: Exclude<BossStatus, "unknown">; tone: GroupTone; label: string }[] = [
    { status: "alive", tone: "good", label: t.bossGroupAlive },
    { status: "window", tone: "warn", label: t.bossGroupWindow },
    { status: "later", tone: "muted", label: t.bossGroupLater },
  ];
  const row = (b: BossInfo, status: BossStatus) => {
    const isFav = fav.includes(b.n);
    const label = isFav ? t.bossUnfavorite : t.bossFavorite;
    return (
      <li key={b.id} className="boss-row view-panel">
        <button type="button" className={isFav ? "boss-star on" : "boss-star"} aria-label={label} title={label} onClick={() => toggle(b.n)}>
          <Star size={16} fill={isFav ? "#a9d8ff" : "none"} aria-hidden="true" />
        </button>
        <div className="boss-main">
          <p className="boss-title">
            <span className="boss-name">{b.n}</span>
            <span className="boss-level mono">{b.l}</span>
            {isEpic(b) && <span className="boss-epic">{t.bossEpic}</span>}
          </p>
          {b.place && (
            <p className="boss-place">
              <MapPin size={12} aria-hidden="true" />
              <span>{b.place}</span>
            </p>
          )}
        </div>
        <span className={`boss-status boss-status-${status}`}>{bossStatusText(status, b, now, t)}</span>
      </li>
    );
  };

  return (
    <ViewFrame className="boss-tracker">
      <ViewHeader
        icon={<Crown size={18} />}
        title={t.bossesTab}
        sub={sub}
        right={
          <>
            <button
              type="button"
              className={alerts.on ? "text-btn boss-alerts on" : "text-btn boss-alerts"}
              title={t.bossNotifyHint}
              aria-pressed={alerts.on}
              onClick={() => alerts.set(!alerts.on)}
            >
              {alerts.on ? <Bell size={14} aria-hidden="true" /> : <BellOff size={14} aria-hidden="true" />}
              <span>{alerts.on ? t.bossNotifyOn : t.bossNotifyOff}</span>
            </button>
            <SiteLinkButton href={siteUrl(apiBase, "/knowledge-base?tab=bosses")}>{t.openOnSite}</SiteLinkButton>
          </>
        }
      />
      <div className="boss-filters">
        <TabStrip<BossTab>
          value={tab}
          onChange={chooseTab}
          options={[
            { id: "fav", label: "★ " + t.bossViewFav, count: fav.length },
            { id: "epic", label: t.bossViewEpic },
            { id: "all", label: t.bossViewAll },
          ]}
        />
        <label className="boss-search">
          <Search size={14} aria-hidden="true" />
          <input type="search" value={search} placeholder={t.bossSearch} aria-label={t.bossSearch} onChange={(e) => setSearch(e.target.value)} />
        </label>
      </div>
      <div className="view-body scroll-slim">
        {!data && !error && <LoadingLine label={t.loading} />}
        {!data && error && <NoteBox>{t.siteUnavailable}</NoteBox>}
        {data && filtered.length === 0 && <NoteBox>{tab === "fav" && search.trim() === "" ? t.bossFavEmpty : t.nothingFound}</NoteBox>}
        {data && filtered.length > 0 && (
          <>
            {shownGroups.map(({ status, tone, label }) =>
              groups[status].length > 0 ? (
                <section key={status} className="boss-group">
                  <GroupHeading tone={tone}>
                    {label} · {groups[status].length}
                  </GroupHeading>
                  <ul>{groups[status].map((b) => row(b, status))}</ul>
                </section>
              ) : null,
            )}
            {groups.unknown.length > 0 && (
              <>
                <button type="button" className="boss-unknown-toggle" aria-expanded={unknownOpen} onClick={() => setUnknownOpen((o) => !o)}>
                  {unknownOpen ? t.bossHideUnknown : `${t.bossShowUnknown} · ${groups.unknown.length}`}
                </button>
                {unknownOpen && <ul className="boss-group">{groups.unknown.map((b) => row(b, "unknown"))}</ul>}
              </>
            )}
          </>
        )}
      </div>
    </ViewFrame>
  );
}
