import { StrictMode } from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DeviceAttestPrompt } from "../../../src/overlays/DeviceAttestPrompt";
import { EnvOverlay } from "../../../src/overlays/EnvOverlay";
import { LoginPrompt } from "../../../src/overlays/LoginPrompt";
import { ToastStack } from "../../../src/overlays/ToastStack";
import { I18nProvider, useI18n } from "../../../src/i18n/I18nProvider";
import type { Lang } from "../../../src/i18n/languages";
import { said } from "../../../src/i18n/said";
import { en } from "../../../src/i18n/texts";
import type { Toast } from "../../../src/state/launcher/toasts";
import { installFakeShell } from "../fakeShell";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
// Small steps, so that React runs the effects a fired timer caused before the next timer is due.
async function pass(ms: number) {
  for (let left = ms; left > 0; left -= 50) await act(() => vi.advanceTimersByTimeAsync(Math.min(50, left)));
}

describe("LoginPrompt", () => {
  it("shows the code and closes only by its cancel button", () => {
    const onCancel = vi.fn();
    render(<LoginPrompt code="QX-7781" onCancel={onCancel} />);
    expect(screen.getByTestId("login-code")).toHaveTextContent("QX-7781");
    fireEvent.click(screen.getByRole("dialog"));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: en.cancel }));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("where no browser opened, shows the address with a copy button beside the code", async () => {
    const write = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText: write }, configurable: true });
    render(<LoginPrompt code="QX-7781" link="https://site/activate?code=QX-7781" onCancel={() => {}} />);
    expect(screen.getByText(en.loginBrowserFailed)).toBeInTheDocument();
    expect(screen.queryByText(en.loginConfirmText)).toBeNull();
    expect(screen.getByTestId("login-link")).toHaveTextContent("https://site/activate?code=QX-7781");
    expect(screen.getByTestId("login-code")).toHaveTextContent("QX-7781");
    fireEvent.click(screen.getByRole("button", { name: en.loginCopyLink }));
    expect(write).toHaveBeenCalledWith("https://site/activate?code=QX-7781");
    expect(screen.getByRole("button", { name: en.loginLinkCopied })).toBeInTheDocument();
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
    expect(onNotify).toHaveBeenCalledWith(en.deviceAttestDone, "success");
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
    expect(screen.getByRole("dialog")).toHaveTextContent(`${en.deviceAttestFailed}: Окно разрешения закрыто`);
    answers.device_attest = Promise.reject("Ещё раз нет");
    fireEvent.click(screen.getByRole("button", { name: en.deviceAttestBtn }));
    await flush();
    expect(screen.getByRole("dialog")).toHaveTextContent("Ещё раз нет");
    fireEvent.click(screen.getByRole("button", { name: en.deviceAttestLater }));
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
    expect(screen.getByTestId("env-step")).toHaveTextContent(en.loading);
    const bar = () => screen.getByRole("progressbar").firstElementChild as HTMLElement;
    const cases: [Record<string, unknown>, string, string | null][] = [
      [{ step: "download", processed: 5, total: 0 }, en.envStepDownload, null],
      [{ step: "download", processed: 300, total: 200 }, en.envStepDownload, "100%"],
      [{ step: "download", processed: 50, total: 200 }, en.envStepDownload, "25%"],
      [{ step: "wine-magic", processed: 0, total: 0 }, en.loading, null],
      [{ step: "prefix", processed: 0, total: 10 }, en.envStepPrefix, null],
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
    expect(screen.getByRole("dialog")).toHaveTextContent(en.envDone);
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
    expect(screen.getByRole("dialog")).toHaveTextContent(en.envFailed);
    expect(screen.getByRole("dialog")).toHaveTextContent("Подготовка уже выполняется");
    fireEvent.click(screen.getByRole("button", { name: en.retry }));
    await flush();
    expect(shell.callsOf("env_prepare")).toHaveLength(2);
    expect(screen.getByTestId("env-step")).toHaveTextContent(en.loading);
    expect(screen.getByRole("progressbar").firstElementChild).toHaveClass("indeterminate");
  });
});

describe("ToastStack", () => {
  const toast = (id: string, type: Toast["type"] = "info"): Toast => ({ id, text: `text ${id}`, type });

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

  // A card keeps what it says: a switch of language while it is up redraws it.
  it("a card reads in each language the player switches to", async () => {
    installFakeShell({ get_config: { language: "ua" } });
    window.localStorage.setItem("vellmora_launcher_lang", "uk");
    const refused: Toast = { id: "r", type: "warn", text: [said("selfUpdateFailed"), ": ", said("selfUpdateRefused", { status: "404" })] };
    function To({ lang }: { lang: Lang }) {
      const { setLang } = useI18n();
      return <button onClick={() => setLang(lang)}>{lang}</button>;
    }
    render(
      <I18nProvider>
        <To lang="ru" />
        <To lang="en" />
        <ToastStack toasts={[refused]} onDismiss={() => {}} />
      </I18nProvider>,
    );
    await flush();
    const card = () => document.querySelector(".toast-text")?.textContent;
    expect(card()).toBe("Не вдалося оновити лаунчер: сервер оновлень відповів HTTP 404");
    fireEvent.click(screen.getByRole("button", { name: "ru" }));
    expect(card()).toBe("Не удалось обновить лаунчер: сервер обновлений ответил HTTP 404");
    fireEvent.click(screen.getByRole("button", { name: "en" }));
    expect(card()).toBe("Could not update the launcher: the update server answered HTTP 404");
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
