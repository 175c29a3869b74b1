// The footer's large main button, drawn from the brand art; its label size follows its length.
import type { CSSProperties } from "react";
import { sceneGeometry } from "../scene/sceneGeometry";
import type { StatusView } from "./statusView";

export function labelSizeClass(label: string): "play-text-l" | "play-text-m" | "play-text-s" {
  const n = [...label].length;
  return n <= 6 ? "play-text-l" : n <= 10 ? "play-text-m" : "play-text-s";
}

const capStyle = {
  "--btn-cap-l": String(sceneGeometry.capLeft),
  "--btn-cap-r": String(sceneGeometry.capRight),
} as CSSProperties;

export function PlayButton({ view, onAction }: { view: StatusView; onAction: (id: StatusView["action"]["id"]) => void }) {
  const a = view.action;
  const showReason = !a.enabled && view.reason;
  return (
    <div className="play-zone">
      <button
        type="button"
        className="play-btn"
        style={capStyle}
        disabled={!a.enabled}
        aria-busy={a.busy || undefined}
        data-busy={a.busy ? "true" : undefined}
        title={a.label}
        aria-describedby="client-status play-reason"
        onClick={() => onAction(a.id)}
      >
        <span className="play-btn-star" aria-hidden="true" />
        <span className="play-btn-glow" aria-hidden="true" />
        <span className={`play-text ${labelSizeClass(a.label)}`}>{a.label}</span>
      </button>
      <p id="play-reason" className="play-reason" title={showReason ? view.reason! : undefined}>
        {showReason ? view.reason : "\u00a0"}
      </p>
    </div>
  );
}
