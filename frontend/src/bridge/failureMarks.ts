// The back end answers a failure of the network's making with a fixed mark in place of the HTTP client's
// text (which names addresses, in English). The page shows its own text for a mark, in the page's language:
// a rejection that is a mark becomes a MarkedFailure carrying that text, and a site reply whose `error` is
// a mark gets the text in its place.

export type FailureMark = "noReply" | "replyUnread";

const marks: Record<string, FailureMark> = {
  "error sending request": "noReply",
  "error reading response body": "replyUnread",
};

export function failureMarkOf(value: unknown): FailureMark | null {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(marks, value) ? marks[value] : null;
}

// The page's texts are handed over by the i18n module (English as it loads, then the page's language as it
// renders); the bridge knows no language of its own.
let markTexts: Record<FailureMark, string> = {
  noReply: "error sending request",
  replyUnread: "error reading response body",
};

export function setFailureMarkTexts(texts: Record<FailureMark, string>): void {
  markTexts = texts;
}

export class MarkedFailure extends Error {
  constructor(readonly mark: FailureMark) {
    super(markTexts[mark]);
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

// A site reply with the page's text in place of a marked `error`.
export function withMarkedSiteError<T>(response: T): T {
  if (response === null || typeof response !== "object") return response;
  const mark = failureMarkOf((response as { error?: unknown }).error);
  return mark ? { ...response, error: markTexts[mark] } : response;
}
