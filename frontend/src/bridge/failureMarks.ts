// The back end answers a failure that the page draws in its own words with a mark, {"mark": name, ...fields},
// in place of its text (the HTTP client's, which names addresses in English; the launcher update's, in Russian
// alone). The page shows its own text for a mark, in the page's language: a rejection that is a mark becomes a
// MarkedFailure carrying it, and a site reply whose `error` is one of the network's marks keeps it, to be drawn
// in the language the line is shown in (siteErrorMarkOf).

export type MarkName =
  | "noReply"
  | "replyUnread"
  | "downloadBrokeOff"
  | "updateRefused"
  | "updateUnreachable"
  | "updateBrokeOff"
  | "updateUnsigned"
  | "updateInvalid"
  | "updateMismatch"
  | "updateUnwritable"
  | "updateFolderUnwritable"
  | "updateUnavailable"
  // A mark this page does not know (a newer back end's), or one without the fields it is drawn with.
  | "unknown";

export interface FailureMark {
  name: MarkName;
  // The HTTP status of a reply that refused the request (updateRefused).
  status?: number;
  // The launcher's own words, which the page shows as they came where they are in its language: Russian
  // (updateFolderUnwritable, naming the folder and the cause).
  text?: string;
}

// Most characters of a mark's text that the page keeps.
const markTextLimit = 4096;

const rejectionMarks: Record<string, MarkName> = {
  no_reply: "noReply",
  reply_unread: "replyUnread",
  download_broke_off: "downloadBrokeOff",
  update_refused: "updateRefused",
  update_unreachable: "updateUnreachable",
  update_broke_off: "updateBrokeOff",
  update_unsigned: "updateUnsigned",
  update_invalid: "updateInvalid",
  update_mismatch: "updateMismatch",
  update_unwritable: "updateUnwritable",
  update_folder_unwritable: "updateFolderUnwritable",
  update_unavailable: "updateUnavailable",
};

// A site reply's `error` that stands for a mark.
const siteErrorMarks: Record<string, MarkName> = {
  "error sending request": "noReply",
  "error reading response body": "replyUnread",
};

const own = (table: Record<string, MarkName>, key: string) => Object.prototype.hasOwnProperty.call(table, key);

// The mark a rejection value is, or null: an object with a text `mark`. A mark the page does not know, or one
// without the fields it is drawn with, is the unknown mark: the player reads a general text, never the object.
export function failureMarkOf(value: unknown): FailureMark | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const { mark, status, text } = value as { mark?: unknown; status?: unknown; text?: unknown };
  if (typeof mark !== "string") return null;
  if (!own(rejectionMarks, mark)) return { name: "unknown" };
  const name = rejectionMarks[mark];
  if (name === "updateFolderUnwritable") {
    return typeof text === "string" && text !== "" ? { name, text: text.slice(0, markTextLimit) } : { name };
  }
  if (name !== "updateRefused") return { name };
  return typeof status === "number" && Number.isInteger(status) && status >= 100 && status <= 999 ? { name, status } : { name: "unknown" };
}

// How a mark reads is handed over by the i18n module (English as it loads, then the page's language as it
// renders); the bridge knows no language of its own.
let sayMark: (mark: FailureMark) => string = (mark) => mark.name;

export function setFailureMarkSaying(say: (mark: FailureMark) => string): void {
  sayMark = say;
}

export class MarkedFailure extends Error {
  constructor(readonly mark: FailureMark) {
    super(sayMark(mark));
    this.name = "MarkedFailure";
  }
}

// Rejections carry the back end's text as a string; anything else is turned into its text form.
export function rejectionText(reason: unknown): string {
  let text: string;
  if (typeof reason === "string") text = reason;
  else if (reason instanceof Error) text = reason.message;
  else if (reason == null) text = "";
  else {
    try {
      text = typeof reason === "object" ? JSON.stringify(reason) : String(reason);
    } catch {
      text = String(reason);
    }
  }
  return text.replace(/^Error:\s*/, "");
}

// The rejection a caller sees: a MarkedFailure for a mark, anything else unchanged.
export function markedRejection(reason: unknown): unknown {
  const mark = failureMarkOf(reason);
  return mark ? new MarkedFailure(mark) : reason;
}

// The mark a site reply's `error` stands for, or null for the site's own words.
export function siteErrorMarkOf(error: unknown): FailureMark | null {
  return typeof error === "string" && own(siteErrorMarks, error) ? { name: siteErrorMarks[error] } : null;
}
