import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AccountPicker, type AccountPickerProps } from "../../../src/footer/AccountPicker";
import { savedOnlyLogins, validPlayAccount } from "../../../src/footer/playAccount";
import { I18nProvider } from "../../../src/i18n/I18nProvider";
import { inLanguage } from "../inLanguage";

const accounts = [
  { login: "Лось", characters: [] },
  { login: "buffer_pp", characters: [] },
];

function setup(over: Partial<AccountPickerProps> = {}) {
  localStorage.setItem("vellmora_launcher_lang", "en");
  const props: AccountPickerProps = {
    loggedIn: true,
    accounts,
    savedOnly: ["spoiler"],
    value: "buffer_pp",
    linkOffer: [],
    disabled: false,
    onChange: vi.fn(),
    onAddAccount: vi.fn(),
    onLinkOffer: vi.fn(),
    onLogin: vi.fn(),
    ...over,
  };
  const view = render(
    <I18nProvider>
      <AccountPicker {...props} />
    </I18nProvider>,
  );
  const trigger = screen.getByRole("button", { expanded: false });
  return { props, trigger, view };
}

const focusedText = () => (document.activeElement as HTMLElement | null)?.textContent ?? "";
const press = (key: string, init: { code?: string; shiftKey?: boolean } = {}) => fireEvent.keyDown(document.activeElement!, { key, ...init });

describe("account picker keyboard", { timeout: 20_000 }, () => {
  // Entries in focus order: Лось, buffer_pp, spoiler, manual, add account.
  it.each<[string, string[], string]>([
    ["opens on the selected option", [], "buffer_pp"],
    ["ArrowDown moves on", ["ArrowDown"], "spoiler"],
    ["ArrowDown reaches the buttons under the list", ["ArrowDown", "ArrowDown", "ArrowDown"], "Add account"],
    ["ArrowDown wraps to the first", ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown"], "Лось"],
    ["ArrowUp moves back", ["ArrowUp"], "Лось"],
    ["ArrowUp wraps to the last", ["ArrowUp", "ArrowUp"], "Add account"],
    ["Home goes to the first", ["End", "Home"], "Лось"],
    ["End goes to the last", ["End"], "Add account"],
  ])("%s", async (_name, keys, expected) => {
    const { trigger } = setup();
    trigger.focus();
    await act(async () => fireEvent.keyDown(trigger, { key: "ArrowDown" }));
    for (const k of keys) await act(async () => press(k));
    expect(focusedText()).toContain(expected);
  });

  it("Escape closes and gives the focus back; Tab closes and leaves it", async () => {
    const { trigger } = setup();
    await act(async () => fireEvent.keyDown(trigger, { key: "ArrowUp" }));
    await act(async () => press("Escape"));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(trigger);

    // Tab, and Shift+Tab as WebKitGTK names it.
    for (const init of [{ key: "Tab" }, { key: "Unidentified", code: "Tab", shiftKey: true }]) {
      await act(async () => fireEvent.keyDown(trigger, { key: "ArrowDown" }));
      await act(async () => press(init.key, init));
      expect(screen.queryByRole("listbox")).toBeNull();
      expect(document.activeElement).not.toBe(trigger);
      trigger.focus();
    }
  });

  it("Enter chooses the focused option; a button under the list closes first and then acts", async () => {
    const { trigger, props } = setup();
    await act(async () => fireEvent.keyDown(trigger, { key: "ArrowDown" }));
    await act(async () => press("ArrowDown"));
    await act(async () => press("Enter"));
    expect(props.onChange).toHaveBeenCalledWith("spoiler");
    expect(document.activeElement).toBe(trigger);

    await act(async () => fireEvent.click(trigger));
    await act(async () => fireEvent.click(screen.getByText("Add account")));
    expect(props.onAddAccount).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("signed out offers only manual entry and the sign-in button; a stored choice not in the list shows manual", async () => {
    const { trigger, props } = setup({ loggedIn: false, value: "gone" });
    expect(trigger).toHaveTextContent("Enter login in the game");
    await act(async () => fireEvent.click(trigger));
    expect(screen.getAllByRole("option")).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getByText("Sign in to choose an account")));
    expect(props.onLogin).toHaveBeenCalled();
  });

  it("a disabled picker closes its open menu", async () => {
    const { trigger, view } = setup();
    await act(async () => fireEvent.click(trigger));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    view.rerender(
      <I18nProvider>
        <AccountPicker loggedIn accounts={accounts} savedOnly={[]} value="" linkOffer={[]} disabled onChange={() => {}} onAddAccount={() => {}} onLinkOffer={() => {}} onLogin={() => {}} />
      </I18nProvider>,
    );
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("play account choice", () => {
  it.each<[string, boolean, string, string[], string]>([
    ["a linked login, any letter case", true, "BUFFER_PP", [], "BUFFER_PP"],
    ["a saved-only login, exact", true, "spoiler", ["spoiler"], "spoiler"],
    ["a saved-only login in another case does not count", true, "Spoiler", ["spoiler"], ""],
    ["neither linked nor saved", true, "gone", ["spoiler"], ""],
    ["signed out", false, "buffer_pp", [], ""],
  ])("%s", (_name, signedIn, stored, savedOnly, expected) => {
    expect(validPlayAccount(signedIn, stored, accounts, savedOnly)).toBe(expected);
  });

  it("lists a saved login only when no linked account has it, and none for client 311", () => {
    expect(savedOnlyLogins(["лось", "spoiler"], accounts, "110")).toEqual(["spoiler"]);
    expect(savedOnlyLogins(["spoiler"], accounts, "311")).toEqual([]);
  });
});

describe("account picker on a Linux desktop", () => {
  // A login whose password only this PC keeps says where, in the words of that desktop.
  it.each([
    ["ru", "Пароль сохранён на этом ПК: лаунчер обменяет его на одноразовый ключ входа"],
    ["en", "The password is saved on this PC: the launcher swaps it for a one-time login key"],
    ["uk", "Пароль збережено на цьому ПК: лаунчер обміняє його на одноразовий ключ входу"],
  ] as const)("in %s the saved login's option says its password is kept on this PC", async (lang, hint) => {
    render(
      inLanguage(
        lang,
        "linux",
        <AccountPicker loggedIn accounts={accounts} savedOnly={["spoiler"]} value="buffer_pp" linkOffer={[]} disabled={false} onChange={() => {}} onAddAccount={() => {}} onLinkOffer={() => {}} onLogin={() => {}} />,
      ),
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { expanded: false })));
    const saved = document.querySelector('.account-option[data-saved="true"]');
    expect(saved).toHaveAttribute("title", `spoiler: ${hint}`);
  });
});
