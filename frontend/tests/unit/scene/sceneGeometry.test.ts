import { describe, expect, it } from "vitest";
import { parallaxAt, sceneGeometry, stageBox } from "../../../src/scene/sceneGeometry";

describe("scene geometry", () => {
  it("derives the stage ratio from the design frame with four decimals", () => {
    expect(sceneGeometry.ratio).toBe(2.3202);
  });

  it.each([
    // a wide box: 104% of the width, 85% of the excess cut on the left
    ["wide", 1200, 592, { width: 1248, height: 1248 / 2.3202, left: -40.8 }],
    // a tall box: 78% of the height times the ratio
    ["tall", 600, 700, { width: 700 * 0.78 * 2.3202, height: 546, left: (600 - 700 * 0.78 * 2.3202) * 0.85 }],
  ])("sizes the stage in a %s box", (_kind, w, h, expected) => {
    const box = stageBox(w, h);
    expect(box.width).toBeCloseTo(expected.width, 6);
    expect(box.height).toBeCloseTo(expected.height, 6);
    expect(box.left).toBeCloseTo(expected.left, 6);
  });

  it.each([
    [0, 0, 1200, 740, "-1.000", "-1.000"],
    [600, 370, 1200, 740, "0.000", "0.000"],
    [1200, 740, 1200, 740, "1.000", "1.000"],
    [300, 555, 1200, 740, "-0.500", "0.500"],
    [1500, -20, 1200, 740, "1.000", "-1.000"],
    [10, 10, 0, 0, "0.000", "0.000"],
  ])("pointer at %d,%d in %dx%d gives %s,%s", (x, y, w, h, plx, ply) => {
    expect(parallaxAt(x, y, w, h)).toEqual({ plx, ply });
  });

  it("keeps the play button caps at the art's proportions", () => {
    // 83 x 160 caps: the stylesheet scales them to the button height with these shares.
    expect(Math.round(sceneGeometry.capLeft * 160)).toBe(83);
    expect(Math.round(sceneGeometry.capRight * 160)).toBe(83);
  });
});
