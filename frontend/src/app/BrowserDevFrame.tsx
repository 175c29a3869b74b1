// In a plain browser the shell sits in a fixed-size box, so the layout sees a launcher-sized window.
import type { ReactNode } from "react";

const size = (text: string | null, fallback: number) => {
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : fallback;
};

export function BrowserDevFrame({ children }: { children: ReactNode }) {
  const q = new URLSearchParams(window.location.search);
  const w = size(q.get("w"), 1200);
  const h = size(q.get("h"), 740);
  return (
    <div className="dev-page" data-browser-dev="true">
      <div className="dev-frame" style={{ width: w, height: h }}>
        {children}
      </div>
    </div>
  );
}
