import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { demoSnapshot } from "../../../src/dev/demoStates";
import { useDemoDriver } from "../../../src/dev/useDemoDriver";
import { en } from "../../../src/i18n/texts";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("demo driver", () => {
  it("runs the download chain: finalize after 51 ticks, the updated card 1.5 s later, ready at 6 s", () => {
    const { result } = renderHook(() => useDemoDriver(true));
    act(() => result.current.setState("downloading"));
    advance(250 * 50);
    expect(result.current.state).toBe("downloading");
    advance(250);
    expect(result.current.state).toBe("installingFinalize");
    advance(1500);
    expect(result.current.state).toBe("readyUpdated");
    advance(4499);
    expect(result.current.state).toBe("readyUpdated");
    advance(1);
    expect(result.current.state).toBe("ready");
  });

  it("a state chosen by hand stops a pending chain, and the tick starts again from 0", () => {
    const { result } = renderHook(() => useDemoDriver(true));
    act(() => result.current.onAction("play"));
    expect(result.current.state).toBe("launching");
    act(() => result.current.setState("errorFiles"));
    advance(5000);
    expect(result.current.state).toBe("errorFiles");
    act(() => result.current.setState("checking"));
    advance(1000);
    expect(result.current.tick).toBe(4);
    act(() => result.current.setState("checking"));
    expect(result.current.tick).toBe(0);
  });

  it.each([
    ["play", "launching", 1600, "playing"],
    ["retry", "checkingUnknown", 1400, "ready"],
    ["repair", "checking", 2000, "readyUpdated"],
    ["update", "downloading", 0, "downloading"],
    ["sac", "ready", 5000, "ready"],
  ] as const)("%s goes to %s and after %d ms to %s", (action, first, ms, then) => {
    const { result } = renderHook(() => useDemoDriver(true));
    act(() => result.current.onAction(action));
    expect(result.current.state).toBe(first);
    advance(ms);
    expect(result.current.state).toBe(then);
  });

  it("does not tick while the demo is closed", () => {
    const { result } = renderHook(() => useDemoDriver(false));
    act(() => result.current.setState("downloading"));
    advance(2000);
    expect(result.current.tick).toBe(0);
  });
});

describe("demo snapshots", () => {
  it("the download's time left never falls below one second and the bar stops at the total", () => {
    const late = demoSnapshot("downloading", 500, en).progress!;
    expect(late.processed).toBe(late.total);
    expect(late.eta_secs).toBe(1);
    const first = demoSnapshot("downloading", 0, en).progress!;
    expect(first.processed).toBe(1.15 * 1024 ** 3);
  });
});
