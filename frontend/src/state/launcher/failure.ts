// Turns a rejected action into the error record the footer shows. A text that names a network failure
// becomes kind "network", so the footer can show its fixed offline texts instead of the raw one.

import { MarkedFailure } from "../../bridge/failureMarks";
import type { ErrorKind } from "./snapshot";

export type { ErrorKind };

export interface ErrorRecord {
  kind: ErrorKind;
  text: string;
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

const networkWords = [
  "network",
  "connect",
  "dns",
  "resolve",
  "unreachable",
  "error sending request",
  "offline",
  "соединен",
  "интернет",
  "недоступ",
  // The back end's texts for a manifest or signature request that was not sent or got no reply: that is
  // a connection failure too, and an offline player must see the offline texts, not "update failed".
  "не удалось скачать манифест",
  "не удалось скачать подпись манифеста",
];
// "timeout", "timed out", "time out", "timedout"; "сеть", "сети".
const networkPatterns = [/timed? ?out/i, /сет[ьи]/i];

export function isNetworkText(text: string): boolean {
  const lower = text.toLowerCase();
  return networkWords.some((w) => lower.includes(w)) || networkPatterns.some((p) => p.test(text));
}

export function failureRecord(kind: Exclude<ErrorKind, "network">, reason: unknown): ErrorRecord {
  const text = rejectionText(reason);
  const noReply = reason instanceof MarkedFailure && reason.mark === "noReply";
  return { kind: noReply || isNetworkText(text) ? "network" : kind, text };
}
