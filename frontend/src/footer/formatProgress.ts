// The progress bar's share and the line under the footer's title, from one progress payload.
import type { DownloadProgress } from "../bridge/records";
import { fillText } from "../i18n/fillText";
import { formatBytes, formatEta, formatSpeed } from "../i18n/format";
import type { Texts } from "../i18n/texts";

export interface ProgressLine {
  pct: number | null;
  line: string;
}

const clampPct = (n: number) => Math.min(100, Math.max(0, n));

export function formatProgress(p: DownloadProgress | null | undefined, paused: boolean, t: Texts): ProgressLine | null {
  if (!p) return null;
  const parts: string[] = [];
  let pct: number | null;
  if (p.phase === "download") {
    pct = p.total > 0 ? clampPct((p.processed / p.total) * 100) : null;
    parts.push(
      p.total > 0
        ? fillText(t.stOf, { done: formatBytes(p.processed), total: formatBytes(p.total) })
        : formatBytes(p.processed),
    );
    if (paused) {
      parts.push(t.paused);
    } else {
      if (p.speed_bps > 0) parts.push(formatSpeed(p.speed_bps));
      if (p.eta_secs > 0 && p.total > 0) parts.push(`${t.remaining} ${formatEta(p.eta_secs)}`);
    }
  } else {
    pct = p.files_total > 0 ? clampPct((p.files_done / p.files_total) * 100) : null;
    if (p.files_total > 0) parts.push(fillText(t.stFilesOf, { done: p.files_done, total: p.files_total }));
    if (pct != null) parts.push(`${Math.floor(pct)}%`);
    if (paused) parts.push(t.paused);
  }
  return { pct, line: parts.join(" · ") };
}
