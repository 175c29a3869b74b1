// The desktop shell injects one object before any page script runs. Everything the page asks of the
// shell or the back end goes through it; in a plain browser the dev mocks put a fake in its place.

export interface ShellFileFilter {
  name: string;
  extensions: string[];
}

export interface ShellOpenOptions {
  directory?: boolean;
  defaultPath?: string;
  multiple?: boolean;
  filters?: ShellFileFilter[];
}

export interface VyShell {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  window: {
    minimize(): Promise<void>;
    close(): Promise<void>;
    startDragging(): Promise<void>;
    isMinimized(): Promise<boolean>;
    onResized(handler: () => void): Promise<() => void>;
  };
  dialog: {
    open(options: ShellOpenOptions): Promise<null | string | string[]>;
  };
  opener: { openUrl(url: string): Promise<void> };
  notification: {
    isPermissionGranted(): Promise<boolean>;
    requestPermission(): Promise<"granted" | "denied" | "default">;
    sendNotification(options: { title: string; body?: string }): void;
  };
}

declare global {
  interface Window {
    __VY_SHELL__?: VyShell;
    __IS_BROWSER_DEV__?: boolean;
  }
}

export function isInsideShell(): boolean {
  return typeof window !== "undefined" && window.__VY_SHELL__ != null;
}

export function isBrowserDev(): boolean {
  return typeof window !== "undefined" && window.__IS_BROWSER_DEV__ === true;
}

// Called lazily on every use: the dev mocks install the object after the page's modules have loaded.
// Without it the call rejects, as a shell refusal would, so views fall back to their failure states.
export function shell(): VyShell {
  const s = typeof window !== "undefined" ? window.__VY_SHELL__ : undefined;
  if (!s) throw new Error("shell is not available");
  return s;
}

