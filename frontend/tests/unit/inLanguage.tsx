// A view under the page's own texts provider, in one language and for one desktop (`desktop` of
// `app_info`), as the launcher shows it there.
import { useEffect, type ReactNode } from "react";
import { I18nProvider, useI18n } from "../../src/i18n/I18nProvider";
import type { Lang } from "../../src/i18n/languages";

function OnDesktop({ desktop, children }: { desktop: string; children: ReactNode }) {
  const { setDesktop } = useI18n();
  useEffect(() => setDesktop(desktop), [desktop, setDesktop]);
  return <>{children}</>;
}

export function inLanguage(lang: Lang, desktop: string, view: ReactNode) {
  localStorage.setItem("vellmora_launcher_lang", lang);
  return (
    <I18nProvider>
      <OnDesktop desktop={desktop}>{view}</OnDesktop>
    </I18nProvider>
  );
}
