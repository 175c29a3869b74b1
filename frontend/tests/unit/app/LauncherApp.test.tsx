// The whole page on a stand-in shell: what the back end says about its desktop reaches the texts, and the
// document says the page's language.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LauncherApp } from "../../../src/app/LauncherApp";
import { I18nProvider } from "../../../src/i18n/I18nProvider";
import { installFakeShell, marked, settle } from "../fakeShell";

vi.setConfig({ testTimeout: 60_000 });

const appInfo = (desktop: string | null) => ({
  version: "0.15.11",
  channel: "release",
  platform: "linux",
  desktop,
  client: "110",
  clients: ["110"],
});

async function mountApp(lang: string, desktop: string | null, answers: Record<string, unknown> = {}) {
  localStorage.setItem("vellmora_launcher_lang", lang);
  installFakeShell({ app_info: appInfo(desktop), game_languages: ["ru", "en"], server_status: [], patch_notes: [], ...answers });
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
    ["ru", "linux", "Настройки лаунчера, графика, проверка файлов, язык"],
    ["en", "linux", "Launcher settings, graphics, file verification, language"],
    ["uk", "linux", "Налаштування лаунчера, графіка, перевірка файлів, мова"],
    ["en", null, "Launcher settings, graphics, file verification, Windows Defender, language"],
  ])("the settings hint in %s says what a %s desktop offers", async (lang, desktop, hint) => {
    await mountApp(lang, desktop);
    const settings = document.querySelector<HTMLElement>('.nav-item[data-section="settings"]');
    expect(settings).toHaveAttribute("title", hint);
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

  // The switch sits beside the launcher update, which says why it is held; the switch says it too.
  it.each([
    ["ru", "Недоступно, пока идёт загрузка или проверка файлов игры"],
    ["en", "Unavailable while the game files are being downloaded or checked"],
    ["uk", "Недоступно, поки триває завантаження або перевірка файлів гри"],
  ])("on the closed-test channel the client switch is held during a download and says why in %s", async (lang, reason) => {
    const outdated = { version: "2", needs_update: true, missing: 1, mismatched: 0, bytes_to_download: 10, files_total: 5 };
    const view = await mountApp(lang, null, {
      app_info: { ...appInfo(null), channel: "zbt", clients: ["110", "311"] },
      check_update: outdated,
      start_update: () => new Promise(() => {}),
    });
    const switches = [...document.querySelectorAll<HTMLButtonElement>(".client-switch-btn")];
    expect(switches.map((b) => b.textContent)).toEqual(["110", "311"]);
    for (const b of switches) {
      expect(b).toBeDisabled();
      expect(b).toHaveAttribute("title", reason);
    }
    view.unmount();
  });

  // The failure is kept as a mark and drawn in the language of the moment, its whole text as the title of the
  // two lines it is cut to.
  it("a sign-in error made under Ukrainian reads in Russian after the switch by the flags", async () => {
    const down = marked("no_reply");
    await mountApp("uk", null, { auth_begin: down, server_status: down, check_update: down });
    await act(async () => fireEvent.click(document.querySelector<HTMLElement>(".profile-login")!));
    await act(() => settle(20));
    const error = () => document.querySelector(".profile-error");
    expect(error()).toHaveTextContent("Немає зв'язку з сервером. Перевірте інтернет і спробуйте ще раз.");
    expect(error()).toHaveAttribute("title", "Немає зв'язку з сервером. Перевірте інтернет і спробуйте ще раз.");
    const flag = [...document.querySelectorAll<HTMLElement>(".lang-btn")].find((b) => b.textContent === "RU")!;
    await act(async () => fireEvent.click(flag));
    await act(() => settle(10));
    expect(error()).toHaveTextContent("Нет связи с сервером. Проверьте интернет и повторите попытку.");
    expect(error()).toHaveAttribute("title", "Нет связи с сервером. Проверьте интернет и повторите попытку.");
  });

  // Nothing was ever installed in the folder: the footer offers no verify, and the settings follow its rule.
  it("with the game not installed neither the footer's verify nor the settings' verify can start one", async () => {
    const absent = { version: "2", needs_update: true, missing: 18, mismatched: 0, bytes_to_download: 10, files_total: 18 };
    await mountApp("en", null, {
      get_config: { install_dir: "/games/empty", manifest_url: "", api_base: "", server_host: "", server_port: 0, concurrency: 4 },
      check_update: absent,
      device_status: { class: "soft", platform: "", bound: false },
    });
    expect(document.getElementById("client-status")).toHaveTextContent("The game is not installed");
    expect(screen.getByRole("button", { name: "Verify files" })).toBeDisabled();
    await act(async () => fireEvent.click(document.querySelector<HTMLElement>('.nav-item[data-section="settings"]')!));
    const verify = await screen.findByRole("button", { name: "Verify" }, { timeout: 10_000 });
    expect(verify).toBeDisabled();
  });
});
