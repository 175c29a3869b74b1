// The game client's state: ring, title, detail line and the thin progress bar.
import { StatusRing } from "./StatusRing";
import type { StatusView } from "./statusView";

export function ClientStatus({ view }: { view: StatusView }) {
  const p = view.progress;
  const line = p?.line ?? "";
  const text = view.detail && line ? `${view.detail} · ${line}` : line || view.detail;
  return (
    <div id="client-status" className="client-status" role="status" aria-live="polite">
      <StatusRing view={view} />
      <div className="client-status-text">
        <p className={`client-status-title tone-${view.tone}`} title={view.title}>
          {view.title}
        </p>
        <p className="client-status-detail" title={text || undefined}>
          {text || "\u00a0"}
        </p>
        {p ? (
          <div
            className="status-bar"
            role="progressbar"
            aria-label={view.title}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={p.pct ?? undefined}
          >
            {p.pct == null ? (
              <span className="progress-indeterminate" />
            ) : (
              <span className="progress-fill" style={{ width: `${p.pct}%` }} />
            )}
          </div>
        ) : (
          <div className="status-bar status-bar-empty" />
        )}
      </div>
    </div>
  );
}
