import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api } from "../bridge/api";
import { setFailureMarkSaying } from "../bridge/failureMarks";
import { markSaid, sayIn } from "./said";
import { en, textsFor, type Texts } from "./texts";
import { browserLanguage, clientLanguageCode, readStoredLang, storeLang, type Lang } from "./languages";

// Failure marks read in English until the page's language is known.
setFailureMarkSaying((mark) => sayIn(en, markSaid(mark)));

export interface I18nValue {
  lang: Lang;
  t: Texts;
  setLang: (lang: Lang) => void;
  // Takes `desktop` of `app_info`: the texts then say what that desktop offers.
  setDesktop: (desktop: string | null) => void;
}

const outside: I18nValue = { lang: "en", t: en, setLang: () => {}, setDesktop: () => {} };
const I18nContext = createContext<I18nValue>(outside);

// Fire and forget: the back end may first download the client's language files. A client without
// Ukrainian files gets Russian; nothing is shown either way.
export function sendClientLanguage(lang: Lang): void {
  const code = clientLanguageCode(lang);
  api.setClientLanguage(code).catch(() => {
    if (code === "ua") api.setClientLanguage("ru").catch(() => {});
  });
}

interface Initial {
  lang: Lang;
  // True when the language came from storage or the browser; otherwise the site is asked.
  known: boolean;
}

function initialLanguage(): Initial {
  const stored = readStoredLang();
  if (stored) return { lang: stored, known: true };
  const browser = browserLanguage();
  if (browser) return { lang: browser, known: true };
  return { lang: "en", known: false };
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [initial] = useState(initialLanguage);
  const [lang, setLangState] = useState<Lang>(initial.lang);
  const [desktop, setDesktop] = useState<string | null>(null);
  const handedOver = useRef(false);
  const userChose = useRef(false);
  const current = useRef<Lang>(initial.lang);

  const setLang = useCallback((next: Lang) => {
    if (next === current.current) return;
    userChose.current = true;
    current.current = next;
    setLangState(next);
    storeLang(next);
    sendClientLanguage(next);
  }, []);

  // The hand-over runs once per provider, after the first render. StrictMode runs effects twice in
  // development; the ref keeps the second run from calling the back end again.
  useEffect(() => {
    if (handedOver.current) return;
    handedOver.current = true;
    if (initial.known) {
      api.getConfig().then(
        (config) => {
          if (userChose.current) return;
          if (config && config.language !== clientLanguageCode(initial.lang)) sendClientLanguage(initial.lang);
        },
        () => {},
      );
      return;
    }
    const take = (found: Lang) => {
      // The user's pick wins over a late answer from the site.
      if (userChose.current) return;
      current.current = found;
      setLangState(found);
      sendClientLanguage(found);
    };
    api.geoLocale().then(
      (answer) => take(answer === "ru" || answer === "uk" ? answer : "en"),
      () => take("en"),
    );
  }, [initial]);

  // The document says the language it is shown in (spelling, hyphenation, what assistive tools read).
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);

  const value = useMemo<I18nValue>(() => ({ lang, t: textsFor(lang, desktop), setLang, setDesktop }), [lang, desktop, setLang]);
  // Handed over in the commit that shows the language: a marked failure takes its text when its rejection
  // arrives, which is never before the effects of the commit whose calls it answers.
  const { t } = value;
  useLayoutEffect(() => {
    setFailureMarkSaying((mark) => sayIn(t, markSaid(mark)));
  }, [t]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  return useContext(I18nContext);
}
