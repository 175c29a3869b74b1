import { StrictMode } from "react";
import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider, useI18n } from "../../src/i18n/I18nProvider";
import { browserLanguage, clientLanguageCode, readStoredLang } from "../../src/i18n/languages";
import { installFakeShell, settle } from "./fakeShell";

function setBrowserLanguages(list: string[]) {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(list);
}

function Probe() {
  const { lang, t, setLang } = useI18n();
  return (
    <div>
      <span data-testid="lang">{lang}</span>
      <span data-testid="play">{t.play}</span>
      <button onClick={() => setLang("uk")}>uk</button>
      <button onClick={() => setLang("ru")}>ru</button>
    </div>
  );
}

function renderProvider() {
  return render(
    <I18nProvider>
      <Probe />
    </I18nProvider>,
  );
}

afterEach(() => vi.restoreAllMocks());

describe("browserLanguage and codes", () => {
  it.each([
    [["uk-UA", "en"], "uk"],
    [["be-BY"], "ru"],
    [["kk"], "ru"],
    [["RU-ru"], "ru"],
    [["de-DE", "ru-RU"], null],
    [["en-US"], null],
  ])("%j → %s", (list, lang) => {
    expect(browserLanguage({ languages: list, language: "" })).toBe(lang);
  });

  it("uses the single language when the list is empty", () => {
    expect(browserLanguage({ languages: [], language: "uk" })).toBe("uk");
  });

  it("maps only Ukrainian to the client's own code", () => {
    expect(["ru", "en", "uk"].map(clientLanguageCode)).toEqual(["ru", "en", "ua"]);
  });

  it("ignores a stored value that is not one of the three codes", () => {
    window.localStorage.setItem("vellmora_launcher_lang", '"uk"');
    expect(readStoredLang()).toBeNull();
    window.localStorage.setItem("vellmora_launcher_lang", "uk");
    expect(readStoredLang()).toBe("uk");
  });
});

describe("start-up language and hand-over to the client", () => {
  it("stored Ukrainian with a client already in ua sends nothing; with ru it sends ua", async () => {
    window.localStorage.setItem("vellmora_launcher_lang", "uk");
    const same = installFakeShell({ get_config: { language: "ua" } });
    const first = renderProvider();
    await act(settle);
    expect(screen.getByTestId("lang")).toHaveTextContent("uk");
    expect(same.callsOf("set_client_language")).toEqual([]);
    expect(same.callsOf("geo_locale")).toEqual([]);
    first.unmount();

    const other = installFakeShell({ get_config: { language: "ru" } });
    renderProvider();
    await act(settle);
    expect(other.callsOf("set_client_language")).toEqual([{ lang: "ua" }]);
  });

  it("a browser language is used at once and never stored", async () => {
    setBrowserLanguages(["be-BY"]);
    const shell = installFakeShell({ get_config: { language: "en" } });
    renderProvider();
    expect(screen.getByTestId("lang")).toHaveTextContent("ru");
    await act(settle);
    expect(shell.callsOf("set_client_language")).toEqual([{ lang: "ru" }]);
    expect(window.localStorage.getItem("vellmora_launcher_lang")).toBeNull();
  });

  it("a failed get_config skips the hand-over", async () => {
    setBrowserLanguages(["ru"]);
    const shell = installFakeShell({ get_config: new Error("нет") });
    renderProvider();
    await act(settle);
    expect(shell.callsOf("set_client_language")).toEqual([]);
  });

  it.each([
    ["uk", "uk", "ua"],
    ["ru", "ru", "ru"],
    ["en", "en", "en"],
    [null, "en", "en"],
    ["de", "en", "en"],
  ])("with nothing known the site's %s gives %s and the client gets %s, unstored", async (answer, lang, client) => {
    setBrowserLanguages(["de-DE", "ru-RU"]);
    const shell = installFakeShell({ geo_locale: answer });
    renderProvider();
    expect(screen.getByTestId("lang")).toHaveTextContent("en");
    await act(settle);
    expect(screen.getByTestId("lang")).toHaveTextContent(lang);
    expect(shell.callsOf("set_client_language")).toEqual([{ lang: client }]);
    expect(shell.callsOf("get_config")).toEqual([]);
    expect(window.localStorage.getItem("vellmora_launcher_lang")).toBeNull();
  });

  it("a failed geo_locale keeps English and sends en", async () => {
    setBrowserLanguages(["fr"]);
    const shell = installFakeShell({ geo_locale: new Error("сайт недоступен") });
    renderProvider();
    await act(settle);
    expect(screen.getByTestId("lang")).toHaveTextContent("en");
    expect(shell.callsOf("set_client_language")).toEqual([{ lang: "en" }]);
  });

  it("a late geo_locale answer does not override the user's pick", async () => {
    setBrowserLanguages(["fr"]);
    let answerGeo: (v: unknown) => void = () => {};
    const shell = installFakeShell({ geo_locale: () => new Promise((r) => (answerGeo = r)) });
    renderProvider();
    await act(settle);
    act(() => screen.getByRole("button", { name: "uk" }).click());
    await act(async () => {
      answerGeo("ru");
      await settle();
    });
    expect(screen.getByTestId("lang")).toHaveTextContent("uk");
    expect(shell.callsOf("set_client_language")).toEqual([{ lang: "ua" }]);
    expect(window.localStorage.getItem("vellmora_launcher_lang")).toBe("uk");
  });

  it("StrictMode does not run the hand-over twice", async () => {
    setBrowserLanguages(["fr"]);
    const shell = installFakeShell({ geo_locale: "ru" });
    render(
      <StrictMode>
        <I18nProvider>
          <Probe />
        </I18nProvider>
      </StrictMode>,
    );
    await act(settle);
    expect(shell.callsOf("geo_locale")).toHaveLength(1);
    expect(shell.callsOf("set_client_language")).toEqual([{ lang: "ru" }]);
  });
});

describe("setLang", () => {
  it("switches at once, stores the bare code and retries Ukrainian as Russian once", async () => {
    window.localStorage.setItem("vellmora_launcher_lang", "ru");
    const shell = installFakeShell({
      get_config: { language: "ru" },
      set_client_language: (a: Record<string, unknown>) => (a.lang === "ua" ? new Error("В клиенте нет украинского набора / Ukrainian files are not installed") : new Error("no")),
    });
    renderProvider();
    await act(settle);
    act(() => screen.getByRole("button", { name: "uk" }).click());
    expect(screen.getByTestId("play")).toHaveTextContent("Грати");
    expect(window.localStorage.getItem("vellmora_launcher_lang")).toBe("uk");
    await act(settle);
    expect(shell.callsOf("set_client_language")).toEqual([{ lang: "ua" }, { lang: "ru" }]);
  });

  it("does nothing for the language already active", async () => {
    window.localStorage.setItem("vellmora_launcher_lang", "ru");
    const shell = installFakeShell({ get_config: { language: "ru" } });
    renderProvider();
    await act(settle);
    act(() => screen.getByRole("button", { name: "ru" }).click());
    await act(settle);
    expect(shell.callsOf("set_client_language")).toEqual([]);
  });

  it("outside the provider gives English and a switch that does nothing", () => {
    render(<Probe />);
    act(() => screen.getByRole("button", { name: "uk" }).click());
    expect(screen.getByTestId("lang")).toHaveTextContent("en");
    expect(screen.getByTestId("play")).toHaveTextContent("Play");
  });
});
