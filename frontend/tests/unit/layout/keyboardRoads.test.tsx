// Where the keyboard goes on the roads around the dialogs: the focus after a sign-in, menus left by the
// focus, and controls held while a file task runs.
import { useRef, useState } from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Me } from "../../../src/bridge/records";
import { AccountPicker } from "../../../src/footer/AccountPicker";
import { I18nProvider } from "../../../src/i18n/I18nProvider";
import { en } from "../../../src/i18n/texts";
import { ProfileMenu } from "../../../src/layout/ProfileMenu";
import { TitleBar } from "../../../src/layout/TitleBar";
import { LoginPrompt } from "../../../src/overlays/LoginPrompt";
import { ClientBlock } from "../../../src/views/settings/ClientBlock";
import { installFakeShell } from "../fakeShell";

const me: Me = { id: "u1", name: "Teodric", email: "t@example.invalid", image: null } as Me;

function withTexts(node: React.ReactNode) {
  localStorage.setItem("vellmora_launcher_lang", "en");
  return render(<I18nProvider>{node}</I18nProvider>);
}

describe("keyboard roads", { timeout: 30_000 }, () => {
  it("after a sign-in the focus goes to the profile button that took the sign-in button's place", async () => {
    installFakeShell();
    // The page's own shape: the sign-in dialog and the signed-in profile arrive in one render.
    function Page() {
      const [state, setState] = useState<"out" | "waiting" | "in">("out");
      return (
        <>
          <ProfileMenu me={state === "in" ? me : null} waiting={state === "waiting"} error={null} onLogin={() => setState("waiting")} onLogout={() => {}} />
          <button type="button" onClick={() => setState("in")}>
            confirm
          </button>
          {state === "waiting" && <LoginPrompt code="ABCD" onCancel={() => setState("out")} />}
        </>
      );
    }
    withTexts(<Page />);
    const login = screen.getByRole("button", { name: en.login });
    login.focus();
    await act(async () => fireEvent.click(login));
    expect(screen.getByRole("dialog")).toContainElement(document.activeElement as HTMLElement);
    // The confirmation comes from the back end, not from a control behind the dialog.
    await act(async () => screen.getByText("confirm", { ignore: false }).click());
    await act(async () => {});
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: /Teodric/ }));
  });

  // Each popup opened, then the focus moved past it as Tab and Shift+Tab move it in the window.
  const popups: [string, () => void, () => HTMLElement | null][] = [
    [
      "profile menu",
      () => {
        withTexts(
          <>
            <ProfileMenu me={me} waiting={false} error={null} onLogin={() => {}} onLogout={() => {}} />
            <button type="button">after</button>
          </>,
        );
        fireEvent.click(screen.getByRole("button", { name: /Teodric/ }));
      },
      () => screen.queryByRole("menu"),
    ],
    [
      "account picker",
      () => {
        const props = { loggedIn: true, accounts: [{ login: "hero", characters: [] }], savedOnly: [], value: "hero", linkOffer: [], disabled: false };
        const fns = { onChange: vi.fn(), onAddAccount: vi.fn(), onLinkOffer: vi.fn(), onLogin: vi.fn() };
        withTexts(
          <>
            <AccountPicker {...props} {...fns} />
            <button type="button">after</button>
          </>,
        );
        fireEvent.keyDown(document.querySelector(".account-trigger")!, { key: "ArrowDown" });
      },
      () => screen.queryByRole("listbox"),
    ],
  ];
  // The roads out: Tab, Shift+Tab as WebKitGTK names it, and the focus taken by a control outside.
  const roads: [string, () => void][] = [
    ["Tab", () => fireEvent.keyDown(document.activeElement!, { key: "Tab" })],
    ["Shift+Tab", () => fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Tab", shiftKey: true })],
    ["focus outside", () => screen.getByRole("button", { name: "after" }).focus()],
  ];
  it.each(popups.flatMap(([name, open, popup]) => roads.map(([road, go]) => [name, road, open, popup, go] as const)))(
    "the %s closes by %s",
    async (_name, _road, open, popup, go) => {
      open();
      await act(async () => {});
      expect(popup()).not.toBeNull();
      expect(popup()).toContainElement(document.activeElement as HTMLElement);
      await act(async () => go());
      expect(popup()).toBeNull();
    },
  );

  it("during a file task the launcher update and the local-client switch are held with the reason as their title", () => {
    installFakeShell();
    const reason = en.busyFileTask;
    function Held() {
      const config = useRef({ install_dir: "/games/vy" } as never).current;
      return (
        <>
          <TitleBar zbt clients={[]} client="110" clientLocked={false} onSwitchClient={() => {}} uaInGame selfUpdVersion="2.0.0" onSelfUpdate={() => {}} busy={reason} />
          <ClientBlock
            config={config}
            mac={false}
            defender={false}
            zbt
            localClient={false}
            disk={null}
            device={null}
            deviceFailed={false}
            diagnostics={null}
            rereadDevice={() => {}}
            rereadDiagnostics={() => {}}
            onLocalClient={() => {}}
            onPickFolder={() => {}}
            onVerify={() => {}}
            busy={reason}
            notify={() => {}}
          />
        </>
      );
    }
    withTexts(<Held />);
    const update = screen.getByRole("button", { name: new RegExp(en.selfUpdate) });
    const local = screen.getByRole("checkbox", { name: en.zbtLocalClientTitle });
    for (const control of [update, local]) {
      expect(control).toBeDisabled();
      expect(control.closest("[title]")).toHaveAttribute("title", reason);
    }
  });
});
