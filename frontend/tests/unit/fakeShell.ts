// A recording stand-in for the desktop shell's page object (jsdom has no shell to run).
import type { VyShell } from "../../src/bridge/shell";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface FakeShell extends VyShell {
  calls: Call[];
  listeners: Map<string, Set<(payload: unknown) => void>>;
  emit(event: string, payload: unknown): void;
  callsOf(cmd: string): Record<string, unknown>[];
}

// A rejection with this value itself, as the back end answers a failure's mark.
export class Rejection {
  constructor(readonly value: unknown) {}
}

// The back end's answer for a failure drawn in the page's words: {"mark": name, ...fields}.
export const marked = (mark: string, fields: Record<string, unknown> = {}) => new Rejection({ mark, ...fields });

// Answers by command name: a value resolves, an Error rejects with its message as the text, a Rejection with
// its value, a function is called with the arguments. Commands without an answer resolve null.
export function installFakeShell(answers: Record<string, Answer> = {}): FakeShell {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const fake: FakeShell = {
    calls,
    listeners,
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h(payload);
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    invoke(cmd, args) {
      calls.push({ cmd, args });
      let a = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null;
      if (typeof a === "function") a = (a as (x: Record<string, unknown>) => unknown)(args);
      if (a instanceof Error) return Promise.reject(a.message);
      if (a instanceof Rejection) return Promise.reject(a.value);
      return Promise.resolve(a);
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => set.delete(handler));
    },
    window: {
      minimize: async () => {},
      close: async () => {},
      startDragging: async () => {},
      isMinimized: async () => false,
      onResized: async () => () => {},
    },
    dialog: { open: async () => null },
    opener: { openUrl: async () => {} },
    notification: {
      isPermissionGranted: async () => true,
      requestPermission: async () => "granted",
      sendNotification: () => {},
    },
  };
  window.__VY_SHELL__ = fake;
  return fake;
}

// Lets pending promise callbacks run.
export async function settle(times = 5): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}
