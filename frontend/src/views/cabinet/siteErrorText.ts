// Turns a site answer with ok false into the line the player reads, when it is drawn. A reply that never came
// or could not be read says so in the page's words; otherwise in Russian the site's own text is shown (it is
// written in Russian), and in the other languages the status picks one of the page's own texts.
import { siteErrorMarkOf } from "../../bridge/failureMarks";
import { markSaid, sayIn } from "../../i18n/said";
import type { Texts } from "../../i18n/texts";

export interface SiteRefusal {
  status: number;
  error?: string | null;
  code?: string | null;
}

export function siteErrorText(lang: string, t: Texts, res: SiteRefusal): string {
  const mark = siteErrorMarkOf(res.error);
  if (mark) return sayIn(t, markSaid(mark), lang);
  if (lang === "ru" && typeof res.error === "string" && res.error !== "") return res.error;
  const s = res.status;
  if (s === 401) return t.errAuth;
  if (s === 403) return t.errForbidden;
  if (s === 404) return t.errNotFound;
  if (s === 409) return t.errConflict;
  if (s === 429) return t.errTooOften;
  if (s >= 500) return t.errServer;
  return t.errBadRequest;
}

// The character services answer with a code the page knows better than the status.
export function serviceErrorText(lang: string, t: Texts, res: SiteRefusal): string {
  switch (res.code) {
    case "TITLE_INVALID":
      return t.cabinetErrTitleInvalid;
    case "ONLINE":
      return t.cabinetErrCharOnline;
    case "UNAVAILABLE":
    case "NOT_CONFIGURED":
      return t.cabinetErrServiceDown;
    default:
      return siteErrorText(lang, t, res);
  }
}
