// The ring left of the footer's status: progress arc, spinner or a full tone circle, with a centre mark.
import { Check, Pause, TriangleAlert } from "lucide-react";
import type { StatusView } from "./statusView";

const radius = 19;
const circumference = 2 * Math.PI * radius;

export function StatusRing({ view }: { view: StatusView }) {
  const busy = view.tone === "busy";
  const pct = view.progress?.pct ?? null;
  let arc = null;
  if (busy && pct != null) {
    arc = (
      <circle
        className="ring-arc"
        cx="22"
        cy="22"
        r={radius}
        strokeDasharray={`${(pct / 100) * circumference} ${circumference}`}
      />
    );
  } else if (busy) {
    arc = (
      <circle className="ring-arc ring-spin" cx="22" cy="22" r={radius} strokeDasharray={`${0.22 * circumference} ${circumference}`} />
    );
  } else {
    arc = <circle className="ring-full" cx="22" cy="22" r={radius} />;
  }
  let centre = null;
  if (view.tone === "ok") centre = <Check size={16} aria-hidden="true" />;
  else if (view.tone === "error" || view.tone === "warn") centre = <TriangleAlert size={16} aria-hidden="true" />;
  else if (view.paused) centre = <Pause size={14} aria-hidden="true" />;
  else if (pct != null) centre = <span className="ring-pct">{Math.floor(pct)}</span>;
  return (
    <div className={`status-ring tone-${view.tone}`} aria-hidden="true">
      <svg viewBox="0 0 44 44" width="40" height="40">
        <circle className="ring-track" cx="22" cy="22" r={radius} />
        <g transform="rotate(-90 22 22)">{arc}</g>
      </svg>
      <span className="ring-centre">{centre}</span>
    </div>
  );
}
