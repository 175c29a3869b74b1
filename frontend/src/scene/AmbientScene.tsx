// The animated moonlit background behind the navigation, the main area and the footer.
import { useEffect, useRef, type CSSProperties } from "react";
import type { Motion } from "../prefs/prefs";
import { parallaxAt, placeStyle, sceneGeometry } from "./sceneGeometry";

export interface AmbientSceneProps {
  mode: Motion;
  running: boolean;
  dim: boolean;
}

const picture = { alt: "", draggable: false, decoding: "async" as const };

export function AmbientScene({ mode, running, dim }: AmbientSceneProps) {
  const stage = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const write = (plx: string, ply: string) => {
      el.style.setProperty("--plx", plx);
      el.style.setProperty("--ply", ply);
    };
    if (mode !== "full" || !running) {
      write("0", "0");
      return;
    }
    let frame = 0;
    let last: { x: number; y: number } | null = null;
    const flush = () => {
      frame = 0;
      if (!last) return;
      const p = parallaxAt(last.x, last.y, window.innerWidth, window.innerHeight);
      write(p.plx, p.ply);
    };
    const onMove = (e: PointerEvent) => {
      last = { x: e.clientX, y: e.clientY };
      if (!frame) frame = requestAnimationFrame(flush);
    };
    window.addEventListener("pointermove", onMove, { passive: true });
    return () => {
      window.removeEventListener("pointermove", onMove);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [mode, running]);

  const g = sceneGeometry;
  const stageStyle = { "--scene-ratio": String(g.ratio) } as CSSProperties;
  return (
    <div className="shell-scene scene" aria-hidden="true" data-mode={mode} data-running={running ? "true" : "false"}>
      <div className="scene-stage" ref={stage} style={stageStyle}>
        <img className="scene-base" src="/scene/base.webp" srcSet="/scene/base@2x.webp 2x" {...picture} />
        <div className="scene-base-fade" />
        <img className="scene-glow scene-moon" src="/scene/moon-glow.webp" style={placeStyle(g.moonGlow)} {...picture} />
        <div className="scene-parallax scene-parallax-far">
          <img
            className="scene-fog scene-fog-far"
            src="/scene/fog-far.webp"
            style={{ ...placeStyle(g.fogFar), opacity: g.fogFar.opacity }}
            {...picture}
          />
        </div>
        <img className="scene-glow scene-spell" src="/scene/spell-glow.webp" style={placeStyle(g.spellGlow)} {...picture} />
        <div className="scene-parallax scene-parallax-near">
          <img
            className="scene-fog scene-fog-near"
            src="/scene/fog-near.webp"
            style={{ ...placeStyle(g.fogNear), opacity: g.fogNear.opacity }}
            {...picture}
          />
        </div>
      </div>
      <div className="scene-scrim" />
      <div className={dim ? "scene-dim scene-dim-on" : "scene-dim"} />
    </div>
  );
}
