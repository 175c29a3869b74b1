// The knowledge base panel: quick search over items and monsters, their sheets, leveling spots and chat
// commands. The query, results and open sheet live as long as the panel.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { ArrowLeft, BookOpen, Crown, Skull, Terminal, TrendingUp } from "lucide-react";
import { api } from "../../bridge/api";
import { GroupHeading, LoadingLine, NoteBox, SiteLinkButton, ViewFrame, ViewHeader, siteUrl } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import { gradeLabel } from "./kbData";
import { createKbSearch, emptySearch, kbMinQuery, searchBody, type KbSearch, type KbSearchState } from "./kbSearch";
import { ItemIcon, ItemSheet, KbRow, MobSheet } from "./KbSheets";
import { LevelingSpots } from "./LevelingSpots";
import { ChatCommands } from "./ChatCommands";

type Sheet = { kind: "item"; id: number } | { kind: "mob"; id: number } | { kind: "leveling" } | { kind: "commands" };

export interface KnowledgeBaseProps {
  apiBase: string | null;
  onSelectTab: (tab: "bosses") => void;
}

function KbTile({ icon, title, desc, onOpen }: { icon: ReactNode; title: string; desc: string; onOpen: () => void }) {
  return (
    <button type="button" className="kb-tile" onClick={onOpen}>
      <span className="kb-tile-icon">{icon}</span>
      <span className="kb-tile-title">{title}</span>
      <span className="cab-muted">{desc}</span>
    </button>
  );
}

export function KnowledgeBase({ apiBase, onSelectTab }: KnowledgeBaseProps) {
  const { t } = useI18n();
  const [text, setText] = useState("");
  const [search, setSearch] = useState<KbSearchState>(emptySearch);
  const [sheet, setSheet] = useState<Sheet | null>(null);
  const searcher = useRef<KbSearch | null>(null);

  useEffect(() => {
    const s = createKbSearch((path, query) => api.siteGet(path, query), (next) => setSearch(next));
    searcher.current = s;
    return () => s.dispose();
  }, []);

  const openItem = (id: number) => setSheet({ kind: "item", id });
  const openMob = (id: number) => setSheet({ kind: "mob", id });

  const header = (
    <ViewHeader
      icon={<BookOpen size={20} />}
      title={t.kbTab}
      sub={t.kbSub}
      right={<SiteLinkButton href={siteUrl(apiBase, "/knowledge-base")}>{t.kbFull}</SiteLinkButton>}
    />
  );

  if (sheet) {
    return (
      <ViewFrame className="support-view kb">
        {header}
        <div className="cab-body scroll-slim">
          <button type="button" className="cab-btn kb-back" onClick={() => setSheet(null)}>
            <ArrowLeft size={15} aria-hidden="true" />
            <span>{t.back}</span>
          </button>
          {sheet.kind === "item" && <ItemSheet key={`i${sheet.id}`} id={sheet.id} apiBase={apiBase} onOpenMob={openMob} />}
          {sheet.kind === "mob" && <MobSheet key={`m${sheet.id}`} id={sheet.id} apiBase={apiBase} onOpenItem={openItem} />}
          {sheet.kind === "leveling" && <LevelingSpots apiBase={apiBase} />}
          {sheet.kind === "commands" && <ChatCommands />}
        </div>
      </ViewFrame>
    );
  }

  const long = text.trim().length >= kbMinQuery;
  let body;
  if (!long) {
    body = (
      <div className="kb-tiles">
        <KbTile icon={<TrendingUp size={20} />} title={t.kbLevelTitle} desc={t.kbLevelDesc} onOpen={() => setSheet({ kind: "leveling" })} />
        <KbTile icon={<Crown size={20} />} title={t.kbBossesTitle} desc={t.kbBossesDesc} onOpen={() => onSelectTab("bosses")} />
        <KbTile icon={<Terminal size={20} />} title={t.kbCommandsTitle} desc={t.kbCommandsDesc} onOpen={() => setSheet({ kind: "commands" })} />
      </div>
    );
  } else {
    const shown = searchBody(search);
    if (shown === "loading") body = <LoadingLine label={t.loading} />;
    else if (shown === "failed") body = <NoteBox>{t.siteUnavailable}</NoteBox>;
    else if (shown === "nothing") body = <NoteBox>{t.nothingFound}</NoteBox>;
    else
      body = (
        <div className="kb-columns">
          <section className="kb-section">
            <GroupHeading>{t.kbItems}</GroupHeading>
            {(search.items ?? []).length === 0 ? (
              <p className="cab-muted">{t.nothingFound}</p>
            ) : (
              (search.items ?? []).map((it, i) => (
                <KbRow key={`${it.id}#${i}`} icon={<ItemIcon apiBase={apiBase} ic={it.ic} />} name={it.n} meta={gradeLabel(it.g)} onOpen={() => openItem(it.id)} />
              ))
            )}
          </section>
          <section className="kb-section">
            <GroupHeading>{t.kbMobs}</GroupHeading>
            {(search.mobs ?? []).length === 0 ? (
              <p className="cab-muted">{t.nothingFound}</p>
            ) : (
              (search.mobs ?? []).map((m, i) => (
                <KbRow key={`${m.id}#${i}`} icon={<Skull size={18} className="kb-icon" />} name={m.n} meta={`${t.lvl} ${m.l}`} onOpen={() => openMob(m.id)} />
              ))
            )}
          </section>
        </div>
      );
  }

  return (
    <ViewFrame className="support-view kb">
      {header}
      <input
        type="search"
        className="cab-input kb-search"
        autoFocus
        placeholder={t.kbSearch}
        aria-label={t.kbSearch}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          searcher.current?.setText(e.target.value);
        }}
      />
      <div className="cab-body scroll-slim">{body}</div>
    </ViewFrame>
  );
}
