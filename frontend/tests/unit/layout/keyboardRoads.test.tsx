// Where the keyboard goes on the roads around the dialogs: the focus after a sign-in, menus left by the
// focus, and controls held while a file task runs.
import { useRef, useState } from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Me } from "../../../src/bridge/records";
import { AccountPicker } from "../../../src/footer/AccountPicker";
import { I18nProvider } from "../../../src/i18n/I18nProvider";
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
  // Where the sign-in is begun, what begins it, and the control that must hold the focus once the dialog
  // is gone: the signed-in profile stands where the sign-in button was, while the account picker keeps its
  // trigger and only its "sign in to choose" entry, which went with its menu, is replaced.
  const openers: [string, () => Promise<void>, { in: () => HTMLElement; out: () => HTMLElement }][] = [
    [
      "the profile box",
      async () => {
        const login = screen.getByRole("button", { name: "Sign in" });
        login.focus();
        await act(async () => fireEvent.click(login));
      },
      { in: () => screen.getByRole("button", { name: /Teodric/ }), out: () => screen.getByRole("button", { name: "Sign in" }) },
    ],
    [
      "the account picker",
      async () => {
        await act(async () => fireEvent.keyDown(document.querySelector(".account-trigger")!, { key: "ArrowDown" }));
        await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in to choose an account" })));
      },
      { in: () => document.querySelector<HTMLElement>(".account-trigger")!, out: () => document.querySelector<HTMLElement>(".account-trigger")! },
    ],
  ];
  // The sign-in confirmed (the back end's answer, not a control behind the dialog) or given up by Escape.
  const endings: ["in" | "out", (finish: () => void) => void][] = [
    ["in", (finish) => finish()],
    ["out", () => fireEvent.keyDown(document.activeElement!, { key: "Escape" })],
  ];
  it.each(openers.flatMap(([from, begin, after]) => endings.map(([end, go]) => [from, end, begin, after[end], go] as const)))(
    "a sign-in begun from %s and ended %s leaves the focus in its place",
    async (_from, _end, begin, focused, go) => {
      installFakeShell();
      // The page's own shape: the dialog opens once the back end has begun the sign-in, and the dialog's
      // end and the signed-in controls arrive in one render.
      let finish = () => {};
      function Page() {
        const [state, setState] = useState<"out" | "waiting" | "in">("out");
        finish = () => setState("in");
        const beginLater = () => void Promise.resolve().then(() => setState("waiting"));
        const signedIn = state === "in";
        return (
          <>
            <ProfileMenu me={signedIn ? me : null} waiting={state === "waiting"} error={null} onLogin={beginLater} onLogout={() => {}} />
            <AccountPicker loggedIn={signedIn} accounts={[]} savedOnly={[]} value="" linkOffer={[]} disabled={false} onChange={() => {}} onAddAccount={() => {}} onLinkOffer={() => {}} onLogin={beginLater} />
            {state === "waiting" && <LoginPrompt code="ABCD" onCancel={() => setState("out")} />}
          </>
        );
      }
      withTexts(<Page />);
      await begin();
      await act(async () => {});
      expect(screen.getByRole("dialog")).toContainElement(document.activeElement as HTMLElement);
      await act(async () => go(finish));
      await act(async () => {});
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.activeElement).toBe(focused());
    },
  );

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
    const reason = "Unavailable while the game files are being downloaded or checked";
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
            canVerify
            busy={reason}
            notify={() => {}}
          />
        </>
      );
    }
    withTexts(<Held />);
    const update = screen.getByRole("button", { name: new RegExp("Update Launcher") });
    const local = screen.getByRole("checkbox", { name: "Local test client" });
    for (const control of [update, local]) {
      expect(control).toBeDisabled();
      expect(control.closest("[title]")).toHaveAttribute("title", reason);
    }
  });
});
