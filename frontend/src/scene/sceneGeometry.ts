// The ambient scene's fixed layout, in percent of the stage, and the play button's cap proportions.

export interface GlowPlace {
  left: number;
  top: number;
  width: number;
}

export interface FogPlace extends GlowPlace {
  opacity: number;
}

const designWidth = 3840;
const designHeight = 1655;

export const sceneGeometry = {
  design: { width: designWidth, height: designHeight },
  // The stage's aspect ratio, with four decimals as the stylesheet uses it.
  ratio: Math.round((designWidth / designHeight) * 10_000) / 10_000,
  moonGlow: { left: 51.503, top: -5.776, width: 12.995 } as GlowPlace,
  spellGlow: { left: 59.651, top: 55.109, width: 8.698 } as GlowPlace,
  fogFar: { left: 0, top: 47, width: 62, opacity: 0.3 } as FogPlace,
  fogNear: { left: -6, top: 70, width: 112, opacity: 0.36 } as FogPlace,
  // Cap widths as shares of the play button's height.
  capLeft: 0.5163,
  capRight: 0.5196,
} as const;

export interface StageBox {
  width: number;
  height: number;
  left: number;
}

// The stage covers the box: at least 104% of its width and 78% of its height; when it is wider than
// the box, 85% of the excess is cut on the left so the moon side stays in view.
export function stageBox(boxWidth: number, boxHeight: number, ratio: number = sceneGeometry.ratio): StageBox {
  const width = Math.max(boxWidth * 1.04, boxHeight * 0.78 * ratio);
  return { width, height: width / ratio, left: (boxWidth - width) * 0.85 };
}

// The pointer's place in the window as -1..1 on both axes, written with three decimals.
export function parallaxAt(x: number, y: number, width: number, height: number): { plx: string; ply: string } {
  const axis = (v: number, size: number) => (size > 0 ? Math.min(1, Math.max(-1, (v / size) * 2 - 1)) : 0);
  return { plx: axis(x, width).toFixed(3), ply: axis(y, height).toFixed(3) };
}

// Style variables that place a layer on the stage.
export function placeStyle(p: GlowPlace): Record<string, string> {
  return { left: `${p.left}%`, top: `${p.top}%`, width: `${p.width}%` };
}
