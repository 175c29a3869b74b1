// What the page keeps to show later, turned into text only when it is drawn, so that it reads in the language
// of that moment: words from elsewhere (the back end's, the site's) as they came, a dictionary text with its
// placeholders filled (each value itself kept this way), or several of these one after another.
import { MarkedFailure, rejectionText, type FailureMark, type MarkName } from "../bridge/failureMarks";
import { fillText } from "./fillText";
import type { TextKey, Texts } from "./texts";

export interface SaidText {
  key: TextKey;
  fill?: Record<string, Said>;
}

export type Said = string | SaidText | readonly Said[];

export function said(key: TextKey, fill?: Record<string, Said>): SaidText {
  return fill ? { key, fill } : { key };
}

export function sayIn(t: Texts, what: Said): string {
  if (typeof what === "string") return what;
  if (Array.isArray(what)) return what.map((part) => sayIn(t, part)).join("");
  const { key, fill } = what as SaidText;
  const text = t[key];
  if (!fill) return text;
  return fillText(text, Object.fromEntries(Object.entries(fill).map(([name, value]) => [name, sayIn(t, value)])));
}

const markKeys: Record<MarkName, TextKey> = {
  noReply: "errNoReply",
  replyUnread: "errReplyUnread",
  updateRefused: "selfUpdateRefused",
  updateUnreachable: "selfUpdateUnreachable",
  updateUnsigned: "selfUpdateUnsigned",
  updateInvalid: "selfUpdateInvalid",
  updateMismatch: "selfUpdateMismatch",
  updateUnwritable: "selfUpdateUnwritable",
  updateUnavailable: "selfUpdateUnavailable",
};

// The page's own text for a failure mark, its fields filled in.
export function markSaid(mark: FailureMark): Said {
  return said(markKeys[mark.name], mark.status === undefined ? undefined : { status: String(mark.status) });
}

// A rejection as the page keeps it to show: the page's own text for a failure mark, and any other text as it
// came.
export function rejectionSaid(reason: unknown): Said {
  return reason instanceof MarkedFailure ? markSaid(reason.mark) : rejectionText(reason);
}

// Whether `what` is the dictionary text `key` (filled or not).
export function saysKey(what: Said | null, key: TextKey): boolean {
  return what !== null && typeof what === "object" && !Array.isArray(what) && (what as SaidText).key === key;
}
