// The home section: the hero over the scene, the two latest patch notes and the community links.
import { ChevronRight, Globe } from "lucide-react";
import type { ReactNode } from "react";
import type { PatchNote } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import { formatDay } from "../../i18n/format";
import { openLink } from "../../layout/openLink";

export interface HomeViewProps {
  news: PatchNote[] | null;
  newsFailed: boolean;
  discordUrl: string;
  siteUrl: string | null;
  onAllChanges: () => void;
}

export function HomeView({ news, newsFailed, discordUrl, siteUrl, onAllChanges }: HomeViewProps) {
  const { t, lang } = useI18n();
  const latest = (news ?? []).slice(0, 2);
  const emptyText = newsFailed ? t.homeNewsFailed : news ? t.newsEmpty : t.newsLoading;
  return (
    <div className="home reveal">
      <div className="home-hero">
        <p className="home-eyebrow">{t.heroEyebrow}</p>
        <div className="home-ornament" aria-hidden="true">
          <span className="home-ornament-line" />
          <span className="home-ornament-diamond" />
          <span className="home-ornament-fade" />
        </div>
        <h1 className="hero-title">
          <span className="hero-line1">{t.heroLine1}</span>
          <span className="hero-line2 text-silver-gradient">{t.heroLine2}</span>
        </h1>
        <p className="hero-sub">{t.heroSub}</p>
      </div>
      <div className="home-space" />
      <div className="home-latest-head">
        <h2 className="home-latest-title">{t.homeLatest}</h2>
        <button type="button" className="home-all" onClick={onAllChanges}>
          <span>{t.homeAllChanges}</span>
          <ChevronRight size={15} aria-hidden="true" />
        </button>
      </div>
      <div className="home-rule" aria-hidden="true" />
      <div className="home-news">
        {latest.length === 0 ? (
          <p className="home-news-empty">{emptyText}</p>
        ) : (
          latest.map((n, i) => (
            <button key={`${n.day}_${n.title}_${i}`} type="button" className="home-note" onClick={onAllChanges}>
              <span className="home-note-text">
                <span className="home-note-day">{formatDay(n.day, lang)}</span>
                <span className="home-note-title" title={n.title}>
                  {n.title}
                </span>
                {n.body && <span className="home-note-body">{n.body}</span>}
              </span>
              <ChevronRight className="home-note-chevron" size={18} aria-hidden="true" />
            </button>
          ))
        )}
      </div>
      <div className="home-links">
        <LinkChip icon={<DiscordGlyph />} label="Discord" href={discordUrl} />
        {siteUrl && (
          <>
            <span className="home-links-sep" aria-hidden="true" />
            <LinkChip icon={<Globe size={18} aria-hidden="true" />} label={t.socialSite} href={siteUrl} />
          </>
        )}
      </div>
    </div>
  );
}

function LinkChip({ icon, label, href }: { icon: ReactNode; label: string; href: string }) {
  return (
    <button type="button" className="link-chip" onClick={() => openLink(href)}>
      {icon}
      <span>{label}</span>
    </button>
  );
}

// Our own small chat-bubble glyph for the community server link.
function DiscordGlyph() {
  return (
    <svg className="discord-glyph" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
      <path
        fill="#aab4ff"
        d="M5 5.5C7 4.4 9 4 12 4s5 .4 7 1.5c1.4 2.3 2.2 5.1 2 8.6-1.6 1.6-3.5 2.7-5.6 3.4l-1-1.7c-1.5.4-3.3.4-4.8 0l-1 1.7C6.5 16.8 4.6 15.7 3 14.1c-.2-3.5.6-6.3 2-8.6Zm4.2 7.4a1.6 1.6 0 1 0 0-3.2 1.6 1.6 0 0 0 0 3.2Zm5.6 0a1.6 1.6 0 1 0 0-3.2 1.6 1.6 0 0 0 0 3.2Z"
      />
    </svg>
  );
}
