// Moves the demo's canned state along on timers, so the footer's buttons can be tried.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ActionId } from "../footer/statusView";
import { tickingStates, type DemoAccountSetName, type DemoState } from "./demoStates";

export const tickMs = 250;

export interface DemoDriver {
  active: boolean;
  setActive: (on: boolean | ((on: boolean) => boolean)) => void;
  state: DemoState;
  setState: (state: DemoState) => void;
  accounts: DemoAccountSetName;
  setAccounts: (name: DemoAccountSetName) => void;
  offline: boolean;
  setOffline: (on: boolean) => void;
  tick: number;
  onAction: (id: ActionId) => void;
}

export function useDemoDriver(initialActive = false): DemoDriver {
  const [active, setActive] = useState(initialActive);
  const [state, setRawState] = useState<DemoState>("ready");
  const [accounts, setAccounts] = useState<DemoAccountSetName>("normal");
  const [offline, setOffline] = useState(false);
  const [tick, setTick] = useState(0);
  const timers = useRef<number[]>([]);

  const clearTimers = () => {
    for (const id of timers.current) window.clearTimeout(id);
    timers.current = [];
  };
  // One chain: every step is scheduled now, measured from now; none cancels another.
  const chain = (steps: [number, DemoState][]) => {
    for (const [ms, next] of steps) {
      timers.current.push(
        window.setTimeout(() => {
          setTick(0);
          setRawState(next);
        }, ms),
      );
    }
  };
  const setState = useCallback((next: DemoState) => {
    clearTimers();
    setTick(0);
    setRawState(next);
  }, []);

  const ticking = active && tickingStates.includes(state);
  useEffect(() => {
    if (!ticking) return;
    const id = window.setInterval(() => setTick((n) => n + 1), tickMs);
    return () => window.clearInterval(id);
  }, [ticking, state]);

  // The download ends after 50 ticks: finalize, then the updated card, then plain ready.
  useEffect(() => {
    if (state !== "downloading" || tick <= 50) return;
    setState("installingFinalize");
    chain([
      [1500, "readyUpdated"],
      [6000, "ready"],
    ]);
  }, [state, tick, setState]);

  useEffect(() => clearTimers, []);

  const onAction = useCallback(
    (id: ActionId) => {
      switch (id) {
        case "play":
          setState("launching");
          chain([[1600, "playing"]]);
          break;
        case "install":
        case "update":
          setState("downloading");
          break;
        case "retry":
          setState("checkingUnknown");
          chain([[1400, "ready"]]);
          break;
        case "repair":
          setState("checking");
          chain([[2000, "readyUpdated"]]);
          break;
        default:
          break;
      }
    },
    [setState],
  );

  return { active, setActive, state, setState, accounts, setAccounts, offline, setOffline, tick, onAction };
}
