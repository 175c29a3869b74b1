// Good leveling places for the player's level, which outlives the page in local storage.
import { useEffect, useState } from "react";
import { LoadingLine, NoteBox, SiteLinkButton, siteUrl } from "../../layout/blocks";
import { NumberField } from "../../layout/NumberField";
import { useI18n } from "../../i18n/I18nProvider";
import { levelFromInput, levelMax, levelMin, readPlaces, readStoredLevel, storeLevel } from "./kbData";
import { useKbData } from "./KbSheets";
import { formatCount } from "../../i18n/format";

export function LevelingSpots({ apiBase }: { apiBase: string | null }) {
  const { t, lang } = useI18n();
  const [level, setLevel] = useState(readStoredLevel);
  useEffect(() => storeLevel(level), [level]);
  const view = useKbData(`kb:leveling:${level}`, "/api/knowledge-base/leveling", readPlaces, { lv: level });

  let body;
  if (view.data === null && view.failed) body = <NoteBox>{t.siteUnavailable}</NoteBox>;
  else if (view.data === null) body = <LoadingLine label={t.loading} />;
  else {
    const places = view.data;
    body =
      places.length === 0 ? (
        <NoteBox>{t.nothingFound}</NoteBox>
      ) : (
        <>
          <ol className="cab-list">
            {places.map((p, i) => (
              <li key={i} className="cab-row">
                <span className="mono cab-muted">{i + 1}</span>
                <span className="cab-grow">{p.n}</span>
                <span className="mono cab-muted">
                  {t.lvl} {p.from}–{p.to} · XP {formatCount(p.xpKill, lang)}
                </span>
              </li>
            ))}
          </ol>
          <p className="cab-muted">{t.kbLevelNote}</p>
        </>
      );
  }

  return (
    <div className="kb-sheet">
      <header className="kb-sheet-head">
        <h3 className="kb-sheet-title cab-grow">{t.kbLevelTitle}</h3>
        <SiteLinkButton href={siteUrl(apiBase, "/knowledge-base?tab=map")}>{t.kbOnMap}</SiteLinkButton>
      </header>
      <label className="kb-level">
        <span>{t.kbMyLevel}</span>
        <NumberField className="cab-input mono" min={levelMin} max={levelMax} value={level} read={levelFromInput} onValue={setLevel} />
      </label>
      {body}
    </div>
  );
}
