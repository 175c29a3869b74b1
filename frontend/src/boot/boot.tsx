import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { isInsideShell } from "../bridge/shell";
import { I18nProvider } from "../i18n/I18nProvider";
import { LauncherApp } from "../app/LauncherApp";
import { installKeyGuards } from "./keyGuards";

export function renderRoot(container: HTMLElement | null = document.getElementById("root")): Root | null {
  if (!container) return null;
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <I18nProvider>
        <LauncherApp />
      </I18nProvider>
    </StrictMode>,
  );
  return root;
}

// In a plain browser the canned answers stand in for the shell; the page renders whether or not they load.
async function tryDevMocks(): Promise<void> {
  window.__IS_BROWSER_DEV__ = true;
  try {
    const mod = await import("../dev/dev-mock");
    mod.installDevMocks();
  } catch {
    // Without mocks every call rejects and the views show their failure states.
  }
}

let booted = false;

export async function boot(): Promise<void> {
  if (booted) return;
  booted = true;
  installKeyGuards();
  if (!isInsideShell()) await tryDevMocks();
  renderRoot();
}
