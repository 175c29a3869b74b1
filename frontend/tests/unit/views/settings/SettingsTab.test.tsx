import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LauncherConfig } from "../../../../src/bridge/records";
import { setFormatLanguage } from "../../../../src/i18n/format";
import { sayIn } from "../../../../src/i18n/said";
import { en as t } from "../../../../src/i18n/texts";
import { languages } from "../../../../src/i18n/languages";
import { ToastItem } from "../../../../src/overlays/ToastStack";
import { SettingsTab, type SettingsTabProps } from "../../../../src/views/settings/SettingsTab";
import { installFakeShell, settle, type Answer } from "../../fakeShell";
import { inLanguage } from "../../inLanguage";

// Rendering under jsdom is slow on a busy machine; this is a limit, not a measure.
vi.setConfig({ testTimeout: 30_000 });

const config: LauncherConfig = {
  install_dir: "/games/vy",
  manifest_url: "https://cdn.example/manifest.json",
  api_base: "https://site.example",
  server_host: "127.0.0.1",
  server_port: 2106,
  concurrency: 6,
};

const baseAnswers: Record<string, Answer> = {
  device_status: { class: "soft", platform: "", bound: true },
  get_client_settings: { performance: false, language: "ru", reshade: false, sharpen: 2 },
  diagnostics: { sac: "off", defender_excluded: false, install_dir: "/games/vy" },
  get_disk_space: { free_bytes: 512 * 1024 ** 3, total_bytes: 1024 ** 4 },
};

async function mount(props: Partial<SettingsTabProps> = {}, answers: Record<string, Answer> = {}, lang?: (typeof languages)[number]) {
  const shell = installFakeShell({ ...baseAnswers, ...answers });
  const all: SettingsTabProps = {
    platform: "windows",
    config,
    presenceAllowed: true,
    localClient: false,
    zbt: false,
    onLocalClient: vi.fn(),
    selfUpd: null,
    version: "0.15.11",
    channel: "release",
    onCheckNow: vi.fn(async () => null),
    sac: "off",
    onPickFolder: vi.fn(),
    onChange: vi.fn(),
    onSelfUpdate: vi.fn(),
    onOpenSac: vi.fn(),
    notify: vi.fn(),
    onVerify: vi.fn(),
    canVerify: true,
    ...props,
  };
  const view = render(lang ? inLanguage(lang, all.desktop ?? "windows", <SettingsTab {...all} />) : <SettingsTab {...all} />);
  await act(() => settle(10));
  return { shell, props: all, view };
}

// What the player read of each toast the view raised, in English, with its tone.
const told = (notify: SettingsTabProps["notify"]) => vi.mocked(notify).mock.calls.map(([what, tone]) => [sayIn(t, what), tone]);

const switchNamed = (name: string) => screen.getByRole("checkbox", { name });

afterEach(() => vi.useRealTimers());

describe("SettingsTab", () => {
  it("reads its four sources once at mount and shows the disk space", async () => {
    setFormatLanguage("en");
    const { shell } = await mount();
    for (const cmd of ["device_status", "get_client_settings", "diagnostics", "get_disk_space"]) {
      expect(shell.callsOf(cmd)).toHaveLength(1);
    }
    expect(screen.getByText("512.0 GB", { exact: false }).closest(".settings-disk")).toHaveTextContent(
      `Disk: 512.0 GB free of 1.0 TB`,
    );
  });

  it("hides the disk line when the disk space failed", async () => {
    await mount({}, { get_disk_space: new Error("no disk") });
    expect(screen.queryByText("free of", { exact: false })).toBeNull();
  });

  it("saves the concurrency on every keystroke, clamped to 1..16, and warns when the save fails", async () => {
    const onChange = vi.fn<(c: Partial<LauncherConfig>) => Promise<unknown>>(async () => null);
    const { props } = await mount({ onChange });
    const field = screen.getByRole("spinbutton", { name: new RegExp("Download threads") });
    for (const [typed, stored] of [["0", 1], ["", 1], ["20", 16], ["9", 9]] as const) {
      fireEvent.change(field, { target: { value: typed } });
      // Only the field changed here: the rest of the configuration is the launcher's to keep.
      expect(onChange.mock.lastCall?.[0]).toEqual({ concurrency: stored });
    }
    expect(onChange).toHaveBeenCalledTimes(4);

    onChange.mockRejectedValueOnce("config.json: нет доступа");
    fireEvent.change(field, { target: { value: "3" } });
    await act(() => settle());
    expect(told(props.notify)).toContainEqual(["config.json: нет доступа", "warn"]);
  });

  // Clearing a field and typing a new number must give that number, not one built on a rewritten text.
  it("leaves the typed text alone while the field has the focus and shows the stored value after", async () => {
    const onChange = vi.fn<(c: Partial<LauncherConfig>) => Promise<unknown>>(async () => null);
    const view = await mount({ onChange });
    const field = screen.getByRole("spinbutton", { name: new RegExp("Download threads") });
    fireEvent.focus(field);
    for (const [typed, stored] of [["", 1], ["1", 1], ["12", 12], ["1", 1], ["", 1], ["8", 8]] as const) {
      fireEvent.change(field, { target: { value: typed } });
      expect(field).toHaveValue(typed === "" ? null : Number(typed));
      expect(onChange.mock.lastCall?.[0]).toEqual({ concurrency: stored });
    }
    // The launcher now holds 8; once the focus leaves, the field shows what is held.
    view.view.rerender(<SettingsTab {...view.props} config={{ ...config, concurrency: 8 }} />);
    expect(field).toHaveValue(8);
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    expect(field).toHaveValue(8);
  });

  it("while a file task or the launcher update runs, its buttons are disabled and say why", async () => {
    const selfUpd = { version: "0.16.0", current: "0.15.11" };
    const { props, view } = await mount({ selfUpd, filesBusy: "Unavailable while the game files are being downloaded or checked" });
    const buttons = ["Verify", "Choose folder", "Update now"].map((name) => screen.getByRole("button", { name }));
    for (const b of buttons) {
      expect(b).toBeDisabled();
      expect(b).toHaveAttribute("title", "Unavailable while the game files are being downloaded or checked");
      fireEvent.click(b);
    }
    expect(props.onVerify).not.toHaveBeenCalled();
    expect(props.onPickFolder).not.toHaveBeenCalled();
    expect(props.onSelfUpdate).not.toHaveBeenCalled();

    view.rerender(<SettingsTab {...props} filesBusy={null} />);
    for (const b of buttons) {
      expect(b).toBeEnabled();
      expect(b).not.toHaveAttribute("title");
    }
  });

  it("a graphics change the client could not take is told with its reason and the switch shows the files", async () => {
    const why = "Режим производительности не применён / Performance mode not applied: нет файла полезной нагрузки";
    const { shell, props } = await mount({}, { set_performance_mode: new Error(why) });
    fireEvent.click(switchNamed("Performance mode"));
    await act(() => settle(10));
    expect(told(props.notify)).toContainEqual([why, "warn"]);
    expect(told(props.notify)).not.toContainEqual(["Performance mode updated", "info"]);
    expect(shell.callsOf("get_client_settings")).toHaveLength(2);
    expect(switchNamed("Performance mode")).not.toBeChecked();
    expect(switchNamed("Performance mode")).toBeEnabled();
  });

  it("shows the sharpness only with ReShade on; switching ReShade on reads the settings again", async () => {
    let reshade = false;
    const { shell, props } = await mount({}, {
      get_client_settings: () => ({ performance: false, language: "ru", reshade, sharpen: 2.5 }),
      set_reshade: (args: Record<string, unknown>) => {
        reshade = args.enabled === true;
        return null;
      },
    });
    expect(screen.queryByRole("slider")).toBeNull();
    fireEvent.click(switchNamed("ReShade"));
    // Busy while the change runs: the other graphics switch cannot start one.
    expect(switchNamed("Performance mode")).toBeDisabled();
    await act(() => settle(10));
    expect(shell.callsOf("set_reshade")).toEqual([{ enabled: true }]);
    expect(shell.callsOf("get_client_settings")).toHaveLength(2);
    expect(told(props.notify)).toContainEqual(["ReShade settings updated", "info"]);
    expect(screen.getByRole("slider")).toHaveValue("2.5");
    expect(screen.getByText("2.5")).toBeInTheDocument();
  });

  it("sends one sharpness on pointer release and one for a keyboard change", async () => {
    const { shell, props } = await mount({}, {
      get_client_settings: { performance: false, language: "ru", reshade: true, sharpen: 2 },
    });
    const slider = screen.getByRole("slider");
    fireEvent.change(slider, { target: { value: "3.1" } });
    fireEvent.change(slider, { target: { value: "3.4" } });
    expect(shell.callsOf("set_sharpen")).toHaveLength(0);
    expect(screen.getByText("3.4")).toBeInTheDocument();
    fireEvent.pointerUp(slider);
    await act(() => settle(10));
    expect(shell.callsOf("set_sharpen")).toEqual([{ value: 3.4 }]);

    fireEvent.change(slider, { target: { value: "3.5" } });
    fireEvent.keyUp(slider, { key: "ArrowRight" });
    await act(() => settle(10));
    expect(shell.callsOf("set_sharpen")).toEqual([{ value: 3.4 }, { value: 3.5 }]);
    // The pending value stays after it was sent, and no toast follows.
    expect(screen.getByRole("slider")).toHaveValue("3.5");
    expect(props.notify).not.toHaveBeenCalled();
  });

  it("keeps the graphics switches off and disabled when the client settings failed", async () => {
    await mount({}, { get_client_settings: new Error("no client") });
    for (const name of ["Performance mode", "ReShade"]) {
      expect(switchNamed(name)).not.toBeChecked();
      expect(switchNamed(name)).toBeDisabled();
    }
  });

  it("offers the attestation for an unattested TPM and reads the status again after it", async () => {
    let attested = false;
    const { shell, props } = await mount({}, {
      device_status: () => ({
        class: "tpm",
        platform: "TPM-Version:2.0",
        bound: true,
        hw_class: attested ? "tpm-hw" : null,
        ek_vendor: attested ? "IFX" : null,
      }),
      device_attest: () => {
        attested = true;
        return { hw_class: "tpm-hw", ek_vendor: "IFX" };
      },
    });
    expect(screen.getByText("This PC's key is kept in TPM 2.0 and cannot be copied to another computer (TPM)")).toBeInTheDocument();
    expect(screen.getByText("This PC is not verified yet: one game window until it is")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Verify PC" }));
    await act(() => settle(10));
    expect(shell.callsOf("device_attest")).toHaveLength(1);
    expect(shell.callsOf("device_status")).toHaveLength(2);
    expect(told(props.notify)).toContainEqual(["PC verified", "success"]);
    expect(screen.queryByRole("button", { name: "Verify PC" })).toBeNull();
    expect(screen.getByText("PC verified: manufacturer TPM (IFX)")).toBeInTheDocument();
  });

  it("reports a failed attestation with its text and a failed status as unavailable", async () => {
    const { props } = await mount({}, {
      device_status: { class: "tpm", platform: "", bound: true, hw_class: null },
      device_attest: new Error("TPM отказал"),
    });
    fireEvent.click(screen.getByRole("button", { name: "Verify PC" }));
    await act(() => settle(10));
    const [told, tone] = vi.mocked(props.notify).mock.lastCall!;
    expect([sayIn(t, told), tone]).toEqual(["Could not verify the PC: TPM отказал", "warn"]);

    await mount({}, { device_status: new Error("no key") });
    expect(screen.getByText("The PC key is unavailable")).toBeInTheDocument();
  });

  it.each([
    ["the launcher's state before diagnostics answer", "on", new Error("x"), "Smart App Control is on and blocks the game"],
    ["the diagnostics' unknown state", "off", { sac: "unknown", defender_excluded: false, install_dir: "" }, "Smart App Control is evaluating and may block the game"],
    ["off: no box", "on", { sac: "off", defender_excluded: false, install_dir: "" }, null],
  ])("Smart App Control box: %s", async (_name, sac, diagnostics, text) => {
    const { props } = await mount({ sac }, { diagnostics: diagnostics as Answer });
    if (text === null) {
      expect(screen.queryByText("Smart App Control")).toBeNull();
      return;
    }
    const box = screen.getByText("Smart App Control").closest(".settings-sac") as HTMLElement;
    expect(box).toHaveTextContent(text);
    fireEvent.click(within(box).getByRole("button", { name: "Open Windows settings" }));
    expect(props.onOpenSac).toHaveBeenCalled();
  });

  it("the Defender row: the exclusion reads the diagnostics again and then shows as added", async () => {
    let excluded = false;
    const { shell, props } = await mount({}, {
      diagnostics: () => ({ sac: "off", defender_excluded: excluded, install_dir: "" }),
      add_defender_exclusion: () => {
        excluded = true;
        return null;
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await act(() => settle(10));
    expect(shell.callsOf("diagnostics")).toHaveLength(2);
    expect(told(props.notify)).toContainEqual(["Folder added to Windows Defender exclusions", "success"]);
    expect(screen.getByText("Folder is excluded")).toBeInTheDocument();
  });

  it("native notifications switched off here make the test report that they must be enabled first", async () => {
    vi.useFakeTimers();
    const { props } = await mount();
    fireEvent.click(switchNamed("Windows Push Notifications"));
    expect(window.localStorage.getItem("vellmora_push_enabled")).toBe("false");
    expect(told(props.notify)).toContainEqual(["Windows notifications disabled", "info"]);
    const button = screen.getByRole("button", { name: "Send a test" });
    fireEvent.click(button);
    await act(() => settle(10));
    expect(told(props.notify).at(-1)).toEqual(["Enable notifications above first", "warn"]);
    expect(screen.getByRole("button", { name: "Sending…" })).toBeDisabled();
    await act(async () => {
      vi.advanceTimersByTime(1500);
    });
    expect(screen.getByRole("button", { name: "Send a test" })).toBeEnabled();
  });

  it("the motion choice and the presence switch write their preferences and follow other writers", async () => {
    await mount();
    fireEvent.click(screen.getByRole("tab", { name: "Lite" }));
    expect(window.localStorage.getItem("vy.ui.motion.v1")).toBe('"lite"');
    expect(screen.getByRole("tab", { name: "Lite" })).toHaveAttribute("aria-selected", "true");
    fireEvent.click(switchNamed("Discord status"));
    expect(window.localStorage.getItem("vy.discord.presence.v1")).toBe("false");
    expect(switchNamed("Discord status")).not.toBeChecked();
  });

  it("the presence row shows only when the remote configuration allows presence", async () => {
    await mount({ presenceAllowed: false });
    expect(screen.queryByRole("checkbox", { name: "Discord status" })).toBeNull();
  });

  // The sign-in protection row says where the session is kept now, as the back end finds it.
  const linuxRow = {
    ru: {
      keyring: "Сессия входа хранится в связке ключей системы",
      file: "Сессия входа хранится в файле в папке лаунчера, доступном только вам",
      soft: "TPM недоступен: ключ ПК хранится в файле в папке лаунчера, доступном только вам. Больше одного окна игры — только с включённым TPM 2.0",
    },
    en: {
      keyring: "The sign-in session is kept in the system's keyring",
      file: "The sign-in session is kept in a file in the launcher's folder that only you can read",
      soft: "TPM is unavailable: the PC key is kept in a file in the launcher's folder that only you can read. More than one game window requires TPM 2.0",
    },
    uk: {
      keyring: "Сесія входу зберігається у в'язці ключів системи",
      file: "Сесія входу зберігається у файлі в теці лаунчера, доступному лише вам",
      soft: "TPM недоступний: ключ ПК зберігається у файлі в теці лаунчера, доступному лише вам. Більше одного вікна гри — лише з увімкненим TPM 2.0",
    },
  };
  it.each(languages.flatMap((lang) => (["keyring", "file", null] as const).map((kept) => [lang, kept] as const)))(
    "in %s on a Linux desktop, a session kept in %s is said so in the sign-in protection row",
    async (lang, kept) => {
      const shown = linuxRow[lang];
      await mount({ desktop: "linux" }, { device_status: { class: "soft", platform: "", bound: kept !== null, session_kept: kept } }, lang);
      const line = document.querySelector('[data-device-line="session"]');
      expect(line?.textContent ?? null).toBe(kept === null ? null : shown[kept]);
      expect(document.querySelector('[data-device-line="1"]')?.textContent).toBe(shown.soft);
    },
  );

  it("reads the sign-in protection row again at each sign-in and sign-out", async () => {
    let kept: string | null = null;
    const { shell, props, view } = await mount({ user: null }, { device_status: () => ({ class: "soft", platform: "", bound: kept !== null, session_kept: kept }) });
    const line = () => document.querySelector('[data-device-line="session"]')?.textContent ?? null;
    expect(line()).toBeNull();
    kept = "file";
    view.rerender(<SettingsTab {...props} user="u1" />);
    await act(() => settle(10));
    expect(line()).toBe("The sign-in session is kept in a file in the launcher's folder that only you can read");
    kept = null;
    view.rerender(<SettingsTab {...props} user={null} />);
    await act(() => settle(10));
    expect(line()).toBeNull();
    expect(shell.callsOf("device_status")).toHaveLength(3);
  });

  // The notification, motion and PC rows of a Linux desktop, and the toasts their switch and test raise (off,
  // on, shown, refused), as the rows and the toast cards show them.
  const linuxPrefs = {
    ru: {
      push: "Всплывающие уведомления рабочего стола",
      check: "Проверить доставку на рабочий стол:",
      test: "Отправить тест",
      motion: "Туман, свет луны и кристалла. Если в системе включено уменьшение движения, по умолчанию анимации нет.",
      attest: "Система не спросит разрешения.",
      toasts: [
        "Уведомления рабочего стола отключены",
        "Уведомления рабочего стола включены",
        "Тестовое уведомление отправлено на рабочий стол",
        "Уведомления рабочего стола заблокированы или не разрешены",
      ],
    },
    en: {
      push: "Desktop pop-up notifications",
      check: "Test notification delivery to the desktop:",
      test: "Send a test",
      motion: "Fog, moonlight and crystal glow. If the system asks for reduced motion, it is off by default.",
      attest: "The system does not ask for permission.",
      toasts: [
        "Desktop notifications disabled",
        "Desktop notifications enabled",
        "Test notification sent to the desktop",
        "Desktop notifications are blocked or not allowed",
      ],
    },
    uk: {
      push: "Спливаючі сповіщення робочого столу",
      check: "Перевірити доставку на робочий стіл:",
      test: "Надіслати тест",
      motion: "Туман, світло місяця і кристала. Якщо в системі увімкнено зменшення руху, типово анімації немає.",
      attest: "Система не питатиме дозволу.",
      toasts: [
        "Сповіщення робочого столу вимкнено",
        "Сповіщення робочого столу увімкнено",
        "Тестове сповіщення надіслано на робочий стіл",
        "Сповіщення робочого столу заблоковано або не дозволено",
      ],
    },
  };
  it.each(languages)("in %s on a Linux desktop the notification, motion and PC rows and their toasts say the desktop's words", async (lang) => {
    const w = linuxPrefs[lang];
    vi.useFakeTimers();
    // The desktop shows the test notification, then refuses the next.
    let shows = true;
    class DesktopNotification {
      addEventListener(type: string, listener: (e: Event) => void) {
        if (type === (shows ? "show" : "error")) void Promise.resolve().then(() => listener(new Event(type)));
      }
    }
    Object.defineProperty(window, "Notification", { value: DesktopNotification, configurable: true, writable: true });
    try {
      const notify = vi.fn<SettingsTabProps["notify"]>();
      await mount({ desktop: "linux", notify }, { device_status: { class: "tpm", platform: "", bound: true, hw_class: null } }, lang);
      for (const text of [w.check, w.motion, w.attest]) expect(screen.getByText(text)).toBeInTheDocument();
      fireEvent.click(switchNamed(w.push));
      fireEvent.click(switchNamed(w.push));
      fireEvent.click(screen.getByRole("button", { name: w.test }));
      await act(() => settle(10));
      await act(async () => {
        vi.advanceTimersByTime(1500);
      });
      shows = false;
      fireEvent.click(screen.getByRole("button", { name: w.test }));
      await act(() => settle(10));

      const cards = notify.mock.calls.map(([text, type], i) => (
        <ToastItem key={i} toast={{ id: `t${i}`, text, type: type ?? "info" }} onDismiss={() => {}} />
      ));
      const shown = render(inLanguage(lang, "linux", <>{cards}</>));
      await act(() => settle(10));
      expect([...shown.container.querySelectorAll(".toast-text")].map((e) => e.textContent)).toEqual(w.toasts);
    } finally {
      Object.defineProperty(window, "Notification", { value: undefined, configurable: true, writable: true });
    }
  });

  it.each([
    ["ru", "Нет Windows Defender", "В этой системе нет Windows Defender: исключение не нужно.", "Добавить"],
    ["en", "No Windows Defender", "This system has no Windows Defender: no exclusion is needed.", "Add"],
    ["uk", "Немає Windows Defender", "У цій системі немає Windows Defender: виняток не потрібен.", "Додати"],
  ] as const)("in %s on a Linux desktop the Defender row says there is none and offers no button", async (lang, title, desc, add) => {
    await mount({ desktop: "linux" }, { diagnostics: { sac: "off", defender_excluded: false, install_dir: "" } }, lang);
    const row = screen.getByText(title).closest(".settings-row") as HTMLElement;
    expect(row.querySelector(".settings-row-desc")?.textContent).toBe(desc);
    expect(within(row).queryAllByRole("button")).toHaveLength(0);
    expect(screen.queryByRole("button", { name: add })).toBeNull();
    expect(document.body).not.toHaveTextContent(/Defender (will not|не будет|не перевірятиме)/);
  });

  it("the local client hides integrity, Option.ini, graphics and concurrency; screenshots and Defender stay", async () => {
    const view = await mount({ zbt: true });
    for (const shown of ["File check", "Reset graphics settings", "Graphics"]) expect(screen.getByText(shown)).toBeInTheDocument();
    view.view.unmount();
    await mount({ localClient: true, zbt: true });
    expect(screen.getByText("A local test client is in use")).toBeInTheDocument();
    expect(switchNamed("Local test client")).toBeChecked();
    for (const gone of ["File check", "Reset graphics settings", "Graphics"]) {
      expect(screen.queryByText(gone)).toBeNull();
    }
    expect(screen.queryByRole("spinbutton")).toBeNull();
    expect(screen.getByText("Screenshots")).toBeInTheDocument();
    expect(screen.getByText("Windows Defender exclusion")).toBeInTheDocument();
  });

  it("on macOS without a supported environment neither the environment nor the Defender row shows", async () => {
    const { shell } = await mount({ platform: "macos" }, { env_status: { supported: false, ready: true, version: "", dir: "" } });
    expect(shell.callsOf("env_status")).toHaveLength(1);
    expect(screen.queryByText("Game environment", { exact: false })).toBeNull();
    expect(screen.queryByText("Windows Defender exclusion")).toBeNull();
    expect(screen.queryByText("Graphics")).toBeNull();
  });

  it("the environment row: reset at once, then a prepare request and a fresh status", async () => {
    const { shell, props } = await mount({ platform: "macos" }, {
      env_status: { supported: true, ready: false, version: "9.0", dir: "/wine" },
    });
    const row = screen.getByText("Game environment", { exact: false }).closest(".settings-row") as HTMLElement;
    expect(within(row).getByText("Environment is not ready")).toBeInTheDocument();
    expect(within(row).getByText("Wine 9.0 · /wine")).toBeInTheDocument();
    const seen = vi.fn();
    window.addEventListener("vy-env-changed", seen);
    fireEvent.click(within(row).getByRole("button", { name: "Reset environment" }));
    await act(() => settle(10));
    window.removeEventListener("vy-env-changed", seen);
    expect(shell.callsOf("env_reset")).toHaveLength(1);
    expect(told(props.notify)).toContainEqual(["Environment reset, preparing again", "info"]);
    expect(seen).toHaveBeenCalledTimes(1);
    // Mount, the event and the re-read after the reset.
    expect(shell.callsOf("env_status").length).toBeGreaterThanOrEqual(3);
  });

  it("the launcher check: none found says up to date, a release found offers the update", async () => {
    const onCheckNow = vi.fn<() => Promise<{ version: string; current: string } | null>>(async () => null);
    const { props } = await mount({ onCheckNow });
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(screen.getByRole("button", { name: "Loading…" })).toBeDisabled();
    await act(() => settle());
    expect(screen.getByText("You have the latest version")).toBeInTheDocument();

    onCheckNow.mockResolvedValueOnce({ version: "0.16.0", current: "0.15.11" });
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await act(() => settle());
    expect(screen.getByText("Version 0.16.0 is available")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    expect(props.onSelfUpdate).toHaveBeenCalledWith("0.16.0");

    onCheckNow.mockRejectedValueOnce("offline");
    await mount({ onCheckNow });
    fireEvent.click(screen.getAllByRole("button", { name: "Check for updates" }).at(-1)!);
    await act(() => settle());
    expect(screen.getByText("Could not check for updates")).toBeInTheDocument();
  });

  it("shows command failures as they came, as warnings", async () => {
    const { props } = await mount({}, { reset_game_settings: new Error("Option.ini: занят"), open_screenshots_folder: null });
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    fireEvent.click(screen.getByRole("button", { name: "Open folder" }));
    await act(() => settle());
    expect(told(props.notify)).toContainEqual(["Option.ini: занят", "warn"]);
    expect(told(props.notify)).toContainEqual(["Screenshots folder opened", "info"]);
  });
});

describe("the graphics switches follow the client's files", () => {
  // Each road that changes the files under an open section, as the section's props change on it.
  const roads: [string, Partial<SettingsTabProps>, Partial<SettingsTabProps>][] = [
    ["an install, update or repair ends", { filesBusy: "Unavailable while the game files are being downloaded or checked" }, { filesBusy: null }],
    ["the folder changes", {}, { config: { ...config, install_dir: "/games/other" } }],
    ["the client switches", { client: "110" }, { client: "311" }],
  ];
  it.each(roads)("are read again when %s", async (_road, during, after) => {
    let performance = false;
    const { shell, props, view } = await mount({ client: "110", ...during }, {
      get_client_settings: () => ({ performance, language: "ru", reshade: false, sharpen: 2 }),
    });
    expect(switchNamed("Performance mode")).not.toBeChecked();
    const reads = shell.callsOf("get_client_settings").length;
    performance = true;
    view.rerender(<SettingsTab {...props} {...after} />);
    await act(() => settle(10));
    expect(shell.callsOf("get_client_settings").length).toBe(reads + 1);
    expect(switchNamed("Performance mode")).toBeChecked();
  });
});
