// Turns a rejected action into the error record the footer shows. No reply, or a text that names a network
// failure, becomes kind "network", so the footer can show its fixed offline texts instead of the raw one.

import { MarkedFailure, rejectionText } from "../../bridge/failureMarks";
import { rejectionSaid, type Said } from "../../i18n/said";
import type { ErrorKind } from "./snapshot";

export type { ErrorKind };

export interface ErrorRecord {
  kind: ErrorKind;
  text: Said;
  // The launcher release whose update failed, for a launcher update's failure: it holds only while that
  // release is still offered.
  release?: string;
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

// `shown`, when given, is what the footer says in place of the rejection's own text.
export function failureRecord(kind: Exclude<ErrorKind, "network">, reason: unknown, shown?: Said, release?: string): ErrorRecord {
  // A mark says what it is; only the back end's own texts are read for a network failure.
  const network = reason instanceof MarkedFailure ? reason.mark.name === "noReply" : isNetworkText(rejectionText(reason));
  const record: ErrorRecord = { kind: network ? "network" : kind, text: shown ?? rejectionSaid(reason) };
  return release === undefined ? record : { ...record, release };
}

// A launcher update's failure whose release nobody offers any more: it says nothing true now.
export function failureOutlived(error: ErrorRecord | null, offered: string | null): boolean {
  return error?.release !== undefined && error.release !== offered;
}
