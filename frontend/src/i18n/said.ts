// What the page keeps to show later, turned into text only when it is drawn, so that it reads in the language
// of that moment: words from elsewhere (the back end's, the site's, a login, a version) as they came, a
// dictionary text with its placeholders filled (each value itself kept this way), a size or a count written in
// the language drawn, or several of these one after another. A text already made in some language is a plain
// string, and a plain string is no Said: the compiler refuses it wherever a kept text is asked for.
import { MarkedFailure, failureMarkOf, rejectionText, type FailureMark, type MarkName } from "../bridge/failureMarks";
import { fillText } from "./fillText";
import { formatBytesIn, formatCount, getFormatLanguage } from "./format";
import { languageOf, type TextKey, type Texts } from "./texts";

export interface SaidText {
  key: TextKey;
  // A number fills its placeholder as plain digits.
  fill?: Record<string, Said | number>;
}

// Words that are no text of the page's, shown as they came.
export interface Words {
  words: string;
}

// A size in bytes, written with the units and the decimal sign of the language drawn.
export interface SaidSize {
  bytes: number;
}

// A count, grouped as the language drawn groups digits.
export interface SaidCount {
  count: number;
}

// The launcher's own Russian words where the page speaks Russian, and the page's own text elsewhere.
export interface SaidInRussian {
  russian: string;
  elsewhere: Said;
}

export type Said = SaidText | Words | SaidSize | SaidCount | SaidInRussian | readonly Said[];

export function said(key: TextKey, fill?: Record<string, Said | number>): SaidText {
  return fill ? { key, fill } : { key };
}

export function words(text: string): Words {
  return { words: text };
}

export function sizeSaid(bytes: number): SaidSize {
  return { bytes };
}

export function countSaid(count: number): SaidCount {
  return { count };
}

// Nothing to show.
export const saidNothing: Said = [];

// "head: tail", the form of a toast that names what happened and then how.
export function saidWithReason(head: Said, tail: Said): Said {
  return [head, words(": "), tail];
}

const own = (value: object, field: string) => Object.prototype.hasOwnProperty.call(value, field);

// `lang` gives the units of sizes, the grouping of counts and whether Russian-only words are shown; by default
// the language of `t` (the formatter's, for a record the page did not build).
export function sayIn(t: Texts, what: Said, lang: string = languageOf(t) ?? getFormatLanguage()): string {
  if (Array.isArray(what)) return what.map((part) => sayIn(t, part, lang)).join("");
  if (what !== null && typeof what === "object") {
    const w = what as Partial<SaidText & Words & SaidSize & SaidCount & SaidInRussian>;
    if (own(w, "words") && typeof w.words === "string") return w.words;
    if (own(w, "russian") && typeof w.russian === "string" && w.elsewhere !== undefined) {
      return lang === "ru" ? w.russian : sayIn(t, w.elsewhere, lang);
    }
    if (own(w, "bytes") && typeof w.bytes === "number") return formatBytesIn(lang, w.bytes);
    if (own(w, "count") && typeof w.count === "number") return formatCount(w.count, lang);
    if (own(w, "key") && typeof w.key === "string" && own(t, w.key)) {
      const text = t[w.key];
      if (!w.fill) return text;
      const values = Object.entries(w.fill).map(([name, value]) => [name, typeof value === "number" ? String(value) : sayIn(t, value, lang)]);
      return fillText(text, Object.fromEntries(values));
    }
  }
  // Something the page does not know how to say: a general text, never its inner form.
  return t.errUnknownFailure;
}

const markKeys: Record<MarkName, TextKey> = {
  noReply: "errNoReply",
  replyUnread: "errReplyUnread",
  downloadBrokeOff: "downloadBrokeOff",
  updateRefused: "selfUpdateRefused",
  updateUnreachable: "selfUpdateUnreachable",
  updateBrokeOff: "selfUpdateBrokeOff",
  updateUnsigned: "selfUpdateUnsigned",
  updateInvalid: "selfUpdateInvalid",
  updateMismatch: "selfUpdateMismatch",
  updateUnwritable: "selfUpdateUnwritable",
  updateFolderUnwritable: "selfUpdateFolderUnwritable",
  updateUnavailable: "selfUpdateUnavailable",
  unknown: "errUnknownFailure",
};

// The page's own text for a failure mark, its fields filled in.
export function markSaid(mark: FailureMark): Said {
  if (mark.text !== undefined) return { russian: mark.text, elsewhere: said(markKeys[mark.name]) };
  return said(markKeys[mark.name], mark.status === undefined ? undefined : { status: mark.status });
}

// A rejection as the page keeps it to show: the page's own text for a failure mark (a general text for one it
// does not know), and any other text as it came.
export function rejectionSaid(reason: unknown): Said {
  if (reason instanceof MarkedFailure) return markSaid(reason.mark);
  const mark = failureMarkOf(reason);
  return mark ? markSaid(mark) : words(rejectionText(reason));
}

// Whether `what` is the dictionary text `key` (filled or not).
export function saysKey(what: Said | null, key: TextKey): boolean {
  return what !== null && typeof what === "object" && !Array.isArray(what) && (what as SaidText).key === key;
}
