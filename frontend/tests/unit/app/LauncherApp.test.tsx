// The whole page on a stand-in shell: what the back end says about its desktop reaches the texts, and the
// document says the page's language.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LauncherApp } from "../../../src/app/LauncherApp";
import { I18nProvider } from "../../../src/i18n/I18nProvider";
import { textsFor } from "../../../src/i18n/texts";
import { installFakeShell, settle } from "../fakeShell";

vi.setConfig({ testTimeout: 60_000 });

const appInfo = (desktop: string | null) => ({
  version: "0.15.11",
  channel: "release",
  platform: "linux",
  desktop,
  client: "110",
  clients: ["110"],
});

async function mountApp(lang: string, desktop: string | null) {
  localStorage.setItem("vellmora_launcher_lang", lang);
  installFakeShell({ app_info: appInfo(desktop), game_languages: ["ru", "en"], server_status: [], patch_notes: [] });
  const view = render(
    <I18nProvider>
      <LauncherApp />
    </I18nProvider>,
  );
  await act(() => settle(20));
  return view;
}

describe("the page as a whole", () => {
  it.each([
    ["linux", "linux"],
    ["windows", null],
  ])("the settings hint says what a %s desktop offers", async (_name, desktop) => {
    await mountApp("en", desktop);
    const settings = document.querySelector<HTMLElement>('.nav-item[data-section="settings"]');
    expect(settings).toHaveAttribute("title", textsFor("en", desktop).hintSettings);
    expect(textsFor("en", "linux").hintSettings).not.toBe(textsFor("en", null).hintSettings);
  });

  it("the document's language is the page's, also after a switch by the flags", async () => {
    for (const lang of ["ru", "en", "uk"]) {
      document.documentElement.lang = "";
      const view = await mountApp(lang, null);
      expect(document.documentElement.lang).toBe(lang);
      view.unmount();
    }
    await mountApp("ru", null);
    await act(async () => fireEvent.click(screen.getAllByRole("button", { pressed: false }).find((b) => b.classList.contains("lang-btn"))!));
    await act(() => settle(10));
    const pressed = document.querySelector('.lang-btn[aria-pressed="true"] .lang-code')?.textContent;
    expect(document.documentElement.lang).toBe(pressed === "EN" ? "en" : "uk");
  });
});
