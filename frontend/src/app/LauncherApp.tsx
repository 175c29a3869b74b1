import { useEffect, useState } from "react";
import { api } from "../bridge/api";
import type { AppInfo } from "../bridge/records";
import { isBrowserDev } from "../bridge/shell";
import { useI18n } from "../i18n/I18nProvider";
import { languageFlags, languages } from "../i18n/languages";
import { setFormatLanguage } from "../i18n/format";

// The launcher's root. For now it draws the title bar's language switch and the start-up line; the
// views, the footer and the state hook take their places here as they are built.
export function LauncherApp() {
  const { lang, t, setLang } = useI18n();
  const [info, setInfo] = useState<AppInfo | null>(null);

  useEffect(() => {
    setFormatLanguage(lang);
  }, [lang]);

  useEffect(() => {
    let alive = true;
    api.appInfo().then(
      (v) => alive && setInfo(v),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div className="launcher" data-browser-dev={isBrowserDev() ? "true" : undefined}>
      <header className="titlebar" data-vy-drag-region>
        <picture className="titlebar-mark">
          <img src="/brand/mark.webp" srcSet="/brand/mark@2x.webp 2x" width={39} height={40} alt="" />
        </picture>
        <img className="titlebar-word" src="/brand/word.webp" srcSet="/brand/word@2x.webp 2x" width={240} height={67} alt={t.brandTitle} />
        <nav className="lang-flags" aria-label={t.gameLanguage}>
          {languages.map((code) => (
            <button
              key={code}
              type="button"
              className={code === lang ? "lang-flag active" : "lang-flag"}
              aria-pressed={code === lang}
              onClick={() => setLang(code)}
            >
              {languageFlags[code]}
            </button>
          ))}
        </nav>
      </header>
      <main className="launcher-main">
        <p className="hero-eyebrow">{t.heroEyebrow}</p>
        <h1 className="hero-title">
          {t.heroLine1} <span>{t.heroLine2}</span>
        </h1>
        <p className="hero-sub">{t.heroSub}</p>
      </main>
      <footer className="status-line" role="status">
        <span className="status-title">{info ? t.stReady : t.stInit}</span>
        {info && (
          <span className="status-detail">
            {t.settingsLauncherVersion} {info.version}
          </span>
        )}
      </footer>
    </div>
  );
}
