import { useState, type ReactNode } from "react";
import { act, configure, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ModalLayer } from "../../../src/layout/ModalLayer";
import { tabStops } from "../../../src/layout/modal";
import { DeviceAttestPrompt } from "../../../src/overlays/DeviceAttestPrompt";
import { EnvOverlay } from "../../../src/overlays/EnvOverlay";
import { LoginPrompt } from "../../../src/overlays/LoginPrompt";
import { GameAccountModal } from "../../../src/views/cabinet/GameAccount";
import { BugReport } from "../../../src/views/support/BugReport";
import { installFakeShell, settle } from "../fakeShell";

configure({ asyncUtilTimeout: 10_000 });

const focused = () => document.activeElement as HTMLElement;
const press = (key: string, shiftKey = false, code = key) => fireEvent.keyDown(focused() ?? document.body, { key, code, shiftKey });

// A page behind the dialog: a control that opens it, one that must stay out of reach, and a toast column
// that stays usable.
function Page({ dialog }: { dialog: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="shell">
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      <button type="button">behind</button>
      <div className="overlays">
        {open && dialog(() => setOpen(false))}
        <div className="toast-stack" data-modal-free>
          <button type="button">toast</button>
        </div>
      </div>
    </div>
  );
}

function openFrom(dialog: (close: () => void) => ReactNode) {
  render(<Page dialog={dialog} />);
  const opener = screen.getByRole("button", { name: "open" });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

describe("the dialog layer", { timeout: 30_000 }, () => {
  it("takes the focus to its first field, keeps Tab inside, leaves the page inert and gives the focus back", () => {
    const opener = openFrom((close) => (
      <ModalLayer cardClassName="c" labelledBy="t" onEscape={close}>
        <h2 id="t">title</h2>
        <button type="button" data-modal-close>
          ×
        </button>
        <input aria-label="first field" />
        <button type="button" disabled>
          off
        </button>
        <button type="button">last</button>
      </ModalLayer>
    ));
    expect(focused()).toHaveAccessibleName("first field");
    expect(screen.getByRole("button", { name: "behind" }).closest("[inert]")).not.toBeNull();
    expect(screen.getByRole("button", { name: "toast" }).closest("[inert]")).toBeNull();

    const dialog = screen.getByRole("dialog");
    expect(tabStops(dialog).map((e) => e.textContent || e.getAttribute("aria-label"))).toEqual(["×", "first field", "last"]);
    // WebKitGTK names Shift+Tab "Unidentified", on the Tab key.
    const round: [string, boolean, string][] = [
      ["Tab", false, "last"],
      ["Tab", false, "×"],
      ["Tab", true, "last"],
      ["Tab", true, "first field"],
      ["Unidentified", true, "×"],
      ["Unidentified", true, "last"],
    ];
    for (const [key, shift, name] of round) {
      press(key, shift, "Tab");
      expect(focused()).toHaveAccessibleName(name);
    }

    press("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe(opener);
    expect(document.querySelector("[inert]")).toBeNull();
  });

  it("gives the keyboard to the later of two open layers and back to the earlier one when that closes", () => {
    const first = vi.fn();
    function Two() {
      const [second, setSecond] = useState(true);
      return (
        <>
          <ModalLayer cardClassName="c" labelledBy="a" onEscape={first}>
            <button type="button">in first</button>
          </ModalLayer>
          {second && (
            <ModalLayer cardClassName="c" labelledBy="b" onEscape={() => setSecond(false)}>
              <button type="button">in second</button>
            </ModalLayer>
          )}
        </>
      );
    }
    render(<Two />);
    expect(focused()).toHaveAccessibleName("in second");
    expect(screen.getByRole("button", { name: "in first" }).closest("[inert]")).not.toBeNull();
    press("Escape");
    expect(first).not.toHaveBeenCalled();
    expect(focused()).toHaveAccessibleName("in first");
    expect(document.querySelector("[inert]")).toBeNull();
  });

  it("keeps the focus inside when the focused control goes away", () => {
    function Vanishing() {
      const [shown, setShown] = useState(true);
      return (
        <ModalLayer cardClassName="c" labelledBy="t">
          {shown && (
            <button type="button" onClick={() => setShown(false)}>
              goes
            </button>
          )}
          <button type="button">stays</button>
        </ModalLayer>
      );
    }
    render(<Vanishing />);
    const goes = screen.getByRole("button", { name: "goes" });
    expect(focused()).toBe(goes);
    fireEvent.click(goes);
    expect(focused()).toHaveAccessibleName("stays");
  });
});

describe("every dialog and overlay on the layer", { timeout: 30_000 }, () => {
  const tpm = { class: "tpm", platform: "", bound: true, hw_class: null };
  // Each dialog: the shell's answers, how it is drawn, what takes the focus on opening, and whether
  // Escape closes it.
  const dialogs: [string, Record<string, unknown>, (close: () => void) => ReactNode, string, boolean][] = [
    ["sign-in", {}, (close) => <LoginPrompt code="QX-7781" onCancel={close} />, "Cancel", true],
    ["bug report", { list_game_accounts: [{ login: "a" }] }, (close) => <BugReport onClose={close} />, "Category", true],
    ["game accounts", { list_game_accounts: [], saved_accounts_list: [] }, (close) => <GameAccountModal onClose={close} />, "Create new", true],
    [
      "PC verification",
      { device_status: tpm, device_attest: new Error("Окно разрешения закрыто") },
      () => <DeviceAttestPrompt userId="u1" onNotify={() => {}} />,
      "Later",
      true,
    ],
    [
      "game environment",
      { env_status: { supported: true, ready: false }, env_prepare: new Error("нет сети") },
      () => <EnvOverlay enabled />,
      "Retry",
      false,
    ],
  ];

  it.each(dialogs)("%s: the focus inside on opening, Escape, the focus back", async (_name, answers, draw, first, escapes) => {
    installFakeShell(answers);
    const opener = openFrom(draw);
    await settle();
    await act(async () => {});
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toContainElement(focused());
    expect(focused()).toHaveAccessibleName(first);
    press("Escape");
    await settle();
    if (escapes) {
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.querySelector("[inert]")).toBeNull();
      expect(focused()).toBe(opener);
    } else {
      expect(screen.getByRole("dialog")).toBeInTheDocument();
    }
  });

  it("the game account form takes the focus to its login field", async () => {
    installFakeShell({ list_game_accounts: [], saved_accounts_list: [] });
    render(<GameAccountModal onClose={() => {}} />);
    await settle();
    for (const [button, title] of [
      ["Create new", "New account"],
      ["Link an existing one", "Link an account"],
    ]) {
      fireEvent.click(screen.getByRole("button", { name: button }));
      screen.getByText(title);
      expect(focused()).toHaveAttribute("placeholder", "Login");
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      // The form is gone; the focus stays in the dialog.
      expect(screen.getByRole("dialog")).toContainElement(focused());
    }
  });
});
