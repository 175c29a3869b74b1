import { StrictMode, useSyncExternalStore } from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DeviceAttestPrompt } from "../../../src/overlays/DeviceAttestPrompt";
import { EnvOverlay } from "../../../src/overlays/EnvOverlay";
import { LoginPrompt } from "../../../src/overlays/LoginPrompt";
import { ToastStack } from "../../../src/overlays/ToastStack";
import { I18nProvider, useI18n } from "../../../src/i18n/I18nProvider";
import type { Lang } from "../../../src/i18n/languages";
import { said, saidWithReason, sayIn, words } from "../../../src/i18n/said";
import { en, uk } from "../../../src/i18n/texts";
import type { LauncherConfig } from "../../../src/bridge/records";
import { makeDefaultRemoteConfig } from "../../../src/remote/remoteConfig";
import { createLauncherStore, type LauncherStore } from "../../../src/state/launcher/launcherStore";
import type { Toast } from "../../../src/state/launcher/toasts";
import { SettingsTab, type SettingsTabProps } from "../../../src/views/settings/SettingsTab";
import { installFakeShell, marked, type Answer } from "../fakeShell";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const config: LauncherConfig = {
  install_dir: "/games/vy",
  manifest_url: "",
  api_base: "",
  server_host: "",
  server_port: 0,
  concurrency: 6,
};

// The settings tab wired to the launcher's store as the page wires it: its toasts and its saves go there.
function settingsProps(platform: SettingsTabProps["platform"], store: LauncherStore): SettingsTabProps {
  const { actions } = store;
  return {
    platform,
    config,
    presenceAllowed: true,
    localClient: false,
    zbt: false,
    onLocalClient: (on) => void actions.setLocalClient(on),
    selfUpd: null,
    version: "1.0.0",
    channel: "release",
    onCheckNow: async () => null,
    sac: "off",
    onPickFolder: () => {},
    onChange: actions.saveConfig,
    onSelfUpdate: () => {},
    onOpenSac: () => {},
    notify: actions.addToast,
    onVerify: () => {},
    canVerify: true,
  };
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
// Small steps, so that React runs the effects a fired timer caused before the next timer is due.
async function pass(ms: number) {
  for (let left = ms; left > 0; left -= 50) await act(() => vi.advanceTimersByTimeAsync(Math.min(50, left)));
}

describe("LoginPrompt", () => {
  it("shows the code and closes only by its cancel button", () => {
    const onCancel = vi.fn();
    render(<LoginPrompt code="QX-7781" onCancel={onCancel} />);
    const lines = [...screen.getByRole("dialog", { name: "Confirm sign-in" }).querySelectorAll("p, .login-code-label, .login-waiting")];
    expect(lines.map((line) => line.textContent)).toEqual([
      "A sign-in page opened in your browser. Sign in with Google or Discord and press “Confirm sign-in in the launcher”.",
      "Code",
      "Waiting for confirmation…",
    ]);
    expect(screen.getByTestId("login-code")).toHaveTextContent("QX-7781");
    fireEvent.click(screen.getByRole("dialog"));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("where no browser opened, shows the address with a copy button beside the code", async () => {
    const write = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText: write }, configurable: true });
    render(<LoginPrompt code="QX-7781" link="https://site/activate?code=QX-7781" onCancel={() => {}} />);
    expect(screen.getByText("The browser did not open. Open this address in any browser and confirm the code there:")).toBeInTheDocument();
    expect(screen.queryByText("A sign-in page opened in your browser. Sign in with Google or Discord and press “Confirm sign-in in the launcher”.")).toBeNull();
    expect(screen.getByTestId("login-link")).toHaveTextContent("https://site/activate?code=QX-7781");
    expect(screen.getByTestId("login-code")).toHaveTextContent("QX-7781");
    fireEvent.click(screen.getByRole("button", { name: "Copy address" }));
    expect(write).toHaveBeenCalledWith("https://site/activate?code=QX-7781");
    expect(screen.getByRole("button", { name: "Address copied" })).toBeInTheDocument();
  });
});

describe("DeviceAttestPrompt", () => {
  const tpm = { class: "tpm", platform: "", bound: true, hw_class: null };

  it.each([
    ["a software key", { ...tpm, class: "soft" }],
    ["an unbound key", { ...tpm, bound: false }],
    ["a PC already verified", { ...tpm, hw_class: "tpm-hw" }],
  ])("%s: nothing shown, nothing verified", async (_name, status) => {
    const shell = installFakeShell({ device_status: status });
    render(<DeviceAttestPrompt userId="u1" onNotify={() => {}} />);
    await flush();
    expect(shell.callsOf("device_attest")).toHaveLength(0);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("verifies silently once per user and page, also under StrictMode; success is a toast", async () => {
    const shell = installFakeShell({ device_status: tpm, device_attest: { hw_class: "tpm-hw" } });
    const onNotify = vi.fn();
    const view = render(
      <StrictMode>
        <DeviceAttestPrompt userId="u1" onNotify={onNotify} />
      </StrictMode>,
    );
    await flush();
    expect(shell.callsOf("device_attest")).toHaveLength(1);
    expect(onNotify.mock.calls.map(([what, tone]) => [sayIn(en, what), tone])).toContainEqual(["PC verified", "success"]);
    for (const id of [null, "u1", "u2"]) {
      view.rerender(
        <StrictMode>
          <DeviceAttestPrompt userId={id} onNotify={onNotify} />
        </StrictMode>,
      );
      await flush();
    }
    expect(shell.callsOf("device_status")).toHaveLength(2);
    expect(shell.callsOf("device_attest")).toHaveLength(2);
  });

  it("a failure opens the prompt with the back end's text; later closes it, retry replaces the text", async () => {
    const answers: { device_attest: unknown } = { device_attest: new Error("Окно разрешения закрыто") };
    installFakeShell({ device_status: tpm, device_attest: () => answers.device_attest });
    render(<DeviceAttestPrompt userId="u1" onNotify={() => {}} />);
    await flush();
    expect(screen.getByRole("dialog")).toHaveTextContent(`Could not verify the PC: Окно разрешения закрыто`);
    answers.device_attest = Promise.reject("Ещё раз нет");
    fireEvent.click(screen.getByRole("button", { name: "Verify PC" }));
    await flush();
    expect(screen.getByRole("dialog")).toHaveTextContent("Ещё раз нет");
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("EnvOverlay", () => {
  const notReady = { supported: true, ready: false, rosetta_needed: false, rosetta_ok: true, runtime_ok: false, prefix_ok: false, version: "", dir: "" };

  it("stays off while disabled and on an unsupported platform", async () => {
    const shell = installFakeShell({ env_status: { ...notReady, supported: false } });
    const view = render(<EnvOverlay enabled={false} />);
    await flush();
    expect(shell.callsOf("env_status")).toHaveLength(0);
    view.rerender(<EnvOverlay enabled />);
    await flush();
    expect(shell.callsOf("env_prepare")).toHaveLength(0);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("prepares, shows the steps and the bar, ignores a change event meanwhile, and goes 2.5 s after success", async () => {
    let finish: (() => void) | null = null;
    const shell = installFakeShell({
      env_status: () => (finish != null ? { ...notReady, ready: true } : notReady),
      env_prepare: () => new Promise<null>((r) => (finish = () => r(null))),
    });
    render(<EnvOverlay enabled />);
    await flush();
    expect(screen.getByTestId("env-step")).toHaveTextContent("Loading…");
    const bar = () => screen.getByRole("progressbar").firstElementChild as HTMLElement;
    const cases: [Record<string, unknown>, string, string | null][] = [
      [{ step: "download", processed: 5, total: 0 }, "Downloading the environment", null],
      [{ step: "download", processed: 300, total: 200 }, "Downloading the environment", "100%"],
      [{ step: "download", processed: 50, total: 200 }, "Downloading the environment", "25%"],
      [{ step: "wine-magic", processed: 0, total: 0 }, "Loading…", null],
      [{ step: "prefix", processed: 0, total: 10 }, "Setting up the environment", null],
    ];
    for (const [payload, text, width] of cases) {
      act(() => shell.emit("env:progress", { message: "", ...payload }));
      expect(screen.getByTestId("env-step")).toHaveTextContent(text);
      if (width == null) expect(bar()).toHaveClass("indeterminate");
      else expect(bar().style.width).toBe(width);
    }
    act(() => void window.dispatchEvent(new Event("vy-env-changed")));
    await flush();
    expect(shell.callsOf("env_prepare")).toHaveLength(1);
    await act(async () => finish!());
    await flush();
    expect(screen.getByRole("dialog")).toHaveTextContent("The environment is ready");
    await act(() => vi.advanceTimersByTimeAsync(2_500));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a failed preparation stays with its text; a retry starts afresh, without the last run's step and bar", async () => {
    let fail: (() => void) | null = null;
    const shell = installFakeShell({
      env_status: notReady,
      env_prepare: () =>
        fail === null ? new Promise<null>((_ok, no) => (fail = () => no("Подготовка уже выполняется"))) : new Promise<null>(() => {}),
    });
    render(<EnvOverlay enabled />);
    await flush();
    act(() => shell.emit("env:progress", { message: "", step: "download", processed: 150, total: 200 }));
    await act(async () => fail!());
    await flush();
    expect(screen.getByRole("dialog")).toHaveTextContent("Could not prepare the environment");
    expect(screen.getByRole("dialog")).toHaveTextContent("Подготовка уже выполняется");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await flush();
    expect(shell.callsOf("env_prepare")).toHaveLength(2);
    expect(screen.getByTestId("env-step")).toHaveTextContent("Loading…");
    expect(screen.getByRole("progressbar").firstElementChild).toHaveClass("indeterminate");
  });
});

describe("ToastStack", () => {
  const toast = (id: string, type: Toast["type"] = "info"): Toast => ({ id, text: words(`text ${id}`), type });

  it("shows the newest two; dismissing one brings up the third with a full lifetime", async () => {
    let list = [toast("a"), toast("b", "success"), toast("c", "warn")];
    const onDismiss = vi.fn((id: string) => {
      list = list.filter((t) => t.id !== id);
      view.rerender(<ToastStack toasts={list} onDismiss={onDismiss} />);
    });
    const view = render(<ToastStack toasts={list} onDismiss={onDismiss} />);
    expect(screen.queryByText("text a")).toBeNull();
    expect(screen.getByText("text b")).toBeInTheDocument();
    await pass(3_000);
    fireEvent.click(screen.getByText("text c"));
    await pass(250);
    expect(onDismiss).toHaveBeenCalledWith("c");
    expect(screen.getByText("text a")).toBeInTheDocument();
    // b had 3 s of its 4 behind it; a starts afresh.
    await pass(1_250);
    expect(onDismiss).toHaveBeenLastCalledWith("b");
    await pass(2_000);
    expect(onDismiss).toHaveBeenCalledTimes(2);
    await pass(2_000);
    expect(onDismiss).toHaveBeenLastCalledWith("a");
  });

  // A card keeps what it says: a switch of language while it is up redraws it, whichever road put it up. Each
  // road fails with a mark while the page reads Ukrainian; the launcher's store holds the toasts, as on the page.
  const noReply = {
    uk: "Немає зв'язку з сервером. Перевірте інтернет і спробуйте ще раз.",
    ru: "Нет связи с сервером. Проверьте интернет и повторите попытку.",
    en: "No connection to the server. Check your internet and try again.",
  };
  const refused: Toast = { id: "r", type: "warn", text: saidWithReason(said("selfUpdateFailed"), said("selfUpdateRefused", { status: 404 })) };
  const settingsRoad = (platform: SettingsTabProps["platform"], act: () => void) => ({ platform, act });
  const roads: [string, Record<string, Answer>, ((s: LauncherStore) => Promise<unknown>) | ReturnType<typeof settingsRoad> | null, Record<"uk" | "ru" | "en", string>][] = [
    [
      "a toast handed in whole",
      {},
      null,
      {
        uk: "Не вдалося оновити лаунчер: сервер оновлень відповів HTTP 404",
        ru: "Не удалось обновить лаунчер: сервер обновлений ответил HTTP 404",
        en: "Could not update the launcher: the update server answered HTTP 404",
      },
    ],
    ["a play that failed", { play: marked("no_reply") }, (s) => s.actions.runPlay(), noReply],
    ["a client switch that failed", { set_client: marked("no_reply") }, (s) => s.actions.switchClient("110"), noReply],
    ["a local-client switch that failed", { set_local_client: marked("no_reply") }, (s) => s.actions.setLocalClient(true), noReply],
    [
      "an Option.ini reset that failed",
      { reset_game_settings: marked("no_reply") },
      settingsRoad("windows", () => fireEvent.click(screen.getByRole("button", { name: "Скинути" }))),
      noReply,
    ],
    [
      "a PC verification that failed",
      { device_status: { class: "tpm", platform: "", bound: true, hw_class: null }, device_attest: marked("no_reply") },
      settingsRoad("windows", () => fireEvent.click(screen.getByRole("button", { name: "Підтвердити ПК" }))),
      {
        uk: "Не вдалося підтвердити ПК: Немає зв'язку з сервером. Перевірте інтернет і спробуйте ще раз.",
        ru: "Не удалось подтвердить ПК: Нет связи с сервером. Проверьте интернет и повторите попытку.",
        en: "Could not verify the PC: No connection to the server. Check your internet and try again.",
      },
    ],
    [
      "a performance switch that failed",
      { set_performance_mode: marked("no_reply") },
      settingsRoad("windows", () => fireEvent.click(screen.getByRole("checkbox", { name: "Режим продуктивності" }))),
      noReply,
    ],
    [
      "an environment reset that failed",
      { env_status: { supported: true, ready: true, version: "9.0", dir: "/wine" }, env_reset: marked("no_reply") },
      settingsRoad("macos", () => fireEvent.click(screen.getByRole("button", { name: "Скинути середовище" }))),
      noReply,
    ],
    [
      "a concurrency save that failed",
      { save_config: marked("no_reply") },
      settingsRoad("windows", () => fireEvent.change(screen.getByRole("spinbutton"), { target: { value: "3" } })),
      noReply,
    ],
  ];
  it.each(roads)("a card reads in each language the player switches to: %s", async (_road, answers, road, told) => {
    installFakeShell({
      app_info: { channel: "zbt", local_client: false, version: "1.0.0", client: "110", clients: ["110"] },
      get_config: { ...config, language: "ua" },
      check_update: { version: "v1", needs_update: false, missing: 0, mismatched: 0, bytes_to_download: 0, files_total: 10 },
      sac_status: "off",
      device_status: { class: "soft", platform: "", bound: true },
      get_client_settings: { performance: false, language: "uk", reshade: false, sharpen: 2 },
      diagnostics: { sac: "off", defender_excluded: false, install_dir: "/games/vy" },
      ...answers,
    });
    window.localStorage.setItem("vellmora_launcher_lang", "uk");
    const store = createLauncherStore();
    store.setEnv({ lang: "uk", t: uk, remote: makeDefaultRemoteConfig() });
    store.attach();
    if (road === null) store.actions.addToast(refused.text, "warn");
    function To({ lang }: { lang: Lang }) {
      const { setLang } = useI18n();
      return <button onClick={() => setLang(lang)}>{`to ${lang}`}</button>;
    }
    function Toasts() {
      const { toasts } = useSyncExternalStore(store.subscribe, store.getState);
      return <ToastStack toasts={toasts} onDismiss={() => {}} />;
    }
    const settings = road !== null && typeof road === "object" ? road : null;
    render(
      <I18nProvider>
        <To lang="ru" />
        <To lang="en" />
        {settings && <SettingsTab {...settingsProps(settings.platform, store)} />}
        <Toasts />
      </I18nProvider>,
    );
    await flush();
    if (typeof road === "function") await act(() => road(store));
    if (settings) settings.act();
    await flush();
    const cards = () => [...document.querySelectorAll(".toast-text")].map((card) => card.textContent);
    expect(cards()).toEqual([told.uk]);
    fireEvent.click(screen.getByRole("button", { name: "to ru" }));
    expect(cards()).toEqual([told.ru]);
    fireEvent.click(screen.getByRole("button", { name: "to en" }));
    expect(cards()).toEqual([told.en]);
    store.detach();
  });

  it("a leaving card pushed out by a newer toast is removed, not shown again later", async () => {
    let list = [toast("a"), toast("b")];
    const onDismiss = vi.fn((id: string) => {
      list = list.filter((t) => t.id !== id);
      view.rerender(<ToastStack toasts={list} onDismiss={onDismiss} />);
    });
    const view = render(<ToastStack toasts={list} onDismiss={onDismiss} />);
    fireEvent.click(screen.getByText("text a"));
    await pass(100);
    list = [...list, toast("c")];
    view.rerender(<ToastStack toasts={list} onDismiss={onDismiss} />);
    await flush();
    expect(onDismiss).toHaveBeenCalledWith("a");
    expect(list.map((t) => t.id)).toEqual(["b", "c"]);
    fireEvent.click(screen.getByText("text b"));
    await pass(250);
    expect(screen.queryByText("text a")).toBeNull();
    expect(onDismiss.mock.calls.map(([id]) => id)).toEqual(["a", "b"]);
  });

  it("the pointer over a card stops its lifetime; leaving starts a fresh 4 s", async () => {
    const onDismiss = vi.fn();
    render(<ToastStack toasts={[toast("a")]} onDismiss={onDismiss} />);
    const card = screen.getByText("text a").closest(".toast")!;
    await pass(3_900);
    fireEvent.mouseEnter(card);
    await pass(10_000);
    expect(onDismiss).not.toHaveBeenCalled();
    fireEvent.mouseLeave(card);
    await pass(3_999);
    expect(card).not.toHaveClass("leaving");
    await pass(1 + 300);
    expect(onDismiss).toHaveBeenCalledWith("a");
  });

  it("an empty list draws nothing", () => {
    const { container } = render(<ToastStack toasts={[]} onDismiss={() => {}} />);
    expect(container).toBeEmptyDOMElement();
  });
});
