import { describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { GameAccountModal } from "../../../../src/views/cabinet/GameAccount";
import { onBus } from "../../../../src/lib/bus";
import { languages } from "../../../../src/i18n/languages";
import { installFakeShell, settle } from "../../fakeShell";
import { inLanguage } from "../../inLanguage";

// Rendering is slow on a loaded machine; waits and tests get room for it.
configure({ asyncUtilTimeout: 10_000 });

function watchAccounts() {
  const seen = vi.fn();
  const off = onBus("accounts", seen);
  return { seen, off };
}

const type = (placeholder: string, value: string) => fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });

// The dialog over accounts "one" and "two", with "x" sent as the first one's new password; the shell and the
// second row's password button.
async function firstRowsPasswordSent(change: (a: Record<string, unknown>) => unknown) {
  const shell = installFakeShell({
    list_game_accounts: [{ login: "one" }, { login: "two" }],
    saved_accounts_list: [],
    change_game_account_password: change,
  });
  render(<GameAccountModal onClose={() => {}} />);
  await screen.findByText("one");
  const [first, second] = screen.getAllByRole("button", { name: "Password" });
  fireEvent.click(first);
  type("New password", "x");
  fireEvent.click(screen.getByRole("button", { name: "Save" }));
  return { shell, second };
}

describe("game account dialog", { timeout: 30_000 }, () => {
  it("creates an account with the trimmed login, reloads the list and tells the picker", async () => {
    const linked = [{ login: "testuser" }];
    const shell = installFakeShell({
      list_game_accounts: () => [...linked],
      saved_accounts_list: [],
      create_game_account: (a: Record<string, unknown>) => {
        linked.push({ login: String(a.login) });
        return a.login;
      },
    });
    const { seen, off } = watchAccounts();
    render(<GameAccountModal onClose={() => {}} />);
    await screen.findByText("testuser");
    fireEvent.click(screen.getByRole("button", { name: "Create new" }));
    type("Login", "  newhero ");
    expect(screen.getByRole("button", { name: "Create" })).toBeDisabled();
    type("Password", " secret ");
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await screen.findByText("newhero");
    expect(shell.callsOf("create_game_account")).toEqual([{ login: "newhero", password: " secret " }]);
    expect(shell.callsOf("list_game_accounts")).toHaveLength(2);
    expect(seen).toHaveBeenCalledTimes(1);
    // The form is back to its two buttons.
    expect(screen.getByRole("button", { name: "Link an existing one" })).toBeInTheDocument();
    off();
  });

  it("shows a refused claim in the form's line and keeps quiet on the bus", async () => {
    installFakeShell({ list_game_accounts: [], saved_accounts_list: [], claim_game_account: new Error("Неверный пароль / Wrong password") });
    const { seen, off } = watchAccounts();
    render(<GameAccountModal onClose={() => {}} />);
    await screen.findByText("No linked accounts yet.");
    fireEvent.click(screen.getByRole("button", { name: "Link an existing one" }));
    expect(screen.getByText("Account linked to another profile? Save its password on this PC — signing in from the launcher still works.")).toBeInTheDocument();
    type("Login", "old");
    type("Password", "x");
    fireEvent.click(screen.getByRole("button", { name: "Link" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Неверный пароль / Wrong password");
    expect(screen.getByPlaceholderText("Login")).toHaveValue("old");
    expect(seen).not.toHaveBeenCalled();
    off();
  });

  it("opens the claim form for an offered login with an empty password, whatever form was open", async () => {
    installFakeShell({ list_game_accounts: [], saved_accounts_list: [] });
    render(<GameAccountModal onClose={() => {}} offerLogins={["gamehero"]} />);
    expect(screen.getByText("These accounts are in the game on this PC but not linked to your profile")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Create new" }));
    type("Password", "typed");
    fireEvent.click(screen.getByRole("button", { name: "gamehero" }));
    expect(screen.getByText("Link an account")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("Login")).toHaveValue("gamehero");
    expect(screen.getByPlaceholderText("Password")).toHaveValue("");
  });

  it("saves a password on this PC, shows the answer and reloads the saved logins; a failed removal still reloads and says why", async () => {
    const saved: string[] = [];
    const shell = installFakeShell({
      list_game_accounts: [],
      saved_accounts_list: () => saved.map((login) => ({ login, kept: "keyring" })),
      saved_account_save: (a: Record<string, unknown>) => {
        saved.push(String(a.login).toLowerCase());
        return { login: String(a.login).toLowerCase(), kept: "keyring" };
      },
      saved_account_remove: new Error("Хранилище паролей: связка ключей заблокирована — пароль убран из лаунчера"),
    });
    const { seen, off } = watchAccounts();
    render(<GameAccountModal onClose={() => {}} />);
    await screen.findByText("No linked accounts yet.");
    expect(screen.queryByText("Saved passwords")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Link an existing one" }));
    type("Login", " Hero ");
    type("Password", "pw");
    fireEvent.click(screen.getByRole("button", { name: "Save the password on this PC" }));
    expect(await screen.findByText("Password saved in Windows: hero")).toBeInTheDocument();
    expect(shell.callsOf("saved_account_save")).toEqual([{ login: "Hero", password: "pw" }]);
    await screen.findByText("hero");
    expect(screen.getByText("Saved passwords")).toBeInTheDocument();
    expect(seen).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole("button", { name: "Forget" }));
    await waitFor(() => expect(seen).toHaveBeenCalledTimes(2));
    expect(shell.callsOf("saved_accounts_list")).toHaveLength(3);
    expect(screen.queryByText("Password saved in Windows: hero")).toBeNull();
    expect(await screen.findByText("Хранилище паролей: связка ключей заблокирована — пароль убран из лаунчера")).toBeInTheDocument();
    off();
  });

  it.each([
    ["claim", "claim_game_account", () => "Link"],
    ["save on this PC", "saved_account_save", () => "Save the password on this PC"],
  ])("while %s runs the spinner turns on its own button only", async (_name, cmd, label) => {
    installFakeShell({ list_game_accounts: [], saved_accounts_list: [], [cmd]: () => new Promise(() => {}) });
    render(<GameAccountModal onClose={() => {}} />);
    await screen.findByText("No linked accounts yet.");
    fireEvent.click(screen.getByRole("button", { name: "Link an existing one" }));
    type("Login", "hero");
    type("Password", "pw");
    fireEvent.click(screen.getByRole("button", { name: label() }));
    await waitFor(() => expect(document.querySelectorAll(".ga-form .spin")).toHaveLength(1));
    expect(screen.getByRole("button", { name: label() }).querySelector(".spin")).not.toBeNull();
  });

  // Each login says where its password is, after a save and when the dialog is opened again; the section's
  // hint claims no place for them all.
  const linuxWords = {
    ru: {
      gaSavedInKeyring: "в связке ключей системы",
      gaSavedDone: "Пароль сохранён на этом ПК",
      gaSavedInFile: "Служба паролей не приняла пароль: он сохранён в файле в папке лаунчера, доступном только вам",
      gaSavedInOwnerFile: "в файле, доступном только вам",
      gaSavedHint: "В игру пароль не попадает: перед запуском лаунчер меняет его на одноразовый ключ входа.",
      gaClaimExisting: "Привязать существующий",
      gaLogin: "Логин",
      gaPassword: "Пароль",
      gaSavePassword: "Сохранить пароль на этом ПК",
    },
    en: {
      gaSavedInKeyring: "in the system's keyring",
      gaSavedDone: "Password saved on this PC",
      gaSavedInFile: "The password service did not take the password: it is kept in a file in the launcher's folder that only you can read",
      gaSavedInOwnerFile: "in a file only you can read",
      gaSavedHint: "The password never reaches the game: before launch the launcher swaps it for a one-time login key.",
      gaClaimExisting: "Link an existing one",
      gaLogin: "Login",
      gaPassword: "Password",
      gaSavePassword: "Save the password on this PC",
    },
    uk: {
      gaSavedInKeyring: "у в'язці ключів системи",
      gaSavedDone: "Пароль збережено на цьому ПК",
      gaSavedInFile: "Служба паролів не прийняла пароль: його збережено у файлі в теці лаунчера, доступному лише вам",
      gaSavedInOwnerFile: "у файлі, доступному лише вам",
      gaSavedHint: "У гру пароль не потрапляє: перед запуском лаунчер міняє його на одноразовий ключ входу.",
      gaClaimExisting: "Прив'язати наявний",
      gaLogin: "Логін",
      gaPassword: "Пароль",
      gaSavePassword: "Зберегти пароль на цьому ПК",
    },
  };
  it.each(languages)("says per login where its password is kept, in %s on a Linux desktop", async (lang) => {
    const t = linuxWords[lang];
    const saved = [{ login: "anna", kept: "keyring" }];
    installFakeShell({
      list_game_accounts: [],
      saved_accounts_list: () => [...saved],
      // The keyring takes one login's password and refuses the next.
      saved_account_save: ({ login }: Record<string, unknown>) => {
        const entry = { login: String(login), kept: saved.length === 1 ? "keyring" : "file" };
        saved.push(entry);
        return entry;
      },
    });
    const chips = () => [...document.querySelectorAll(".ga-saved .ga-chip")].map((c) => c.textContent);
    const first = render(inLanguage(lang, "linux", <GameAccountModal onClose={() => {}} />));
    await waitFor(() => expect(chips()).toEqual([`anna${t.gaSavedInKeyring}`]));
    for (const [login, told] of [
      ["mira", t.gaSavedDone],
      ["hero", t.gaSavedInFile],
    ]) {
      fireEvent.click(screen.getByRole("button", { name: t.gaClaimExisting }));
      type(t.gaLogin, login);
      type(t.gaPassword, "pw");
      fireEvent.click(screen.getByRole("button", { name: t.gaSavePassword }));
      expect(await screen.findByText(`${told}: ${login}`)).toBeInTheDocument();
    }
    const all = [`anna${t.gaSavedInKeyring}`, `mira${t.gaSavedInKeyring}`, `hero${t.gaSavedInOwnerFile}`];
    await waitFor(() => expect(chips()).toEqual(all));
    expect(screen.getByText(t.gaSavedHint)).toBeInTheDocument();
    first.unmount();

    render(inLanguage(lang, "linux", <GameAccountModal onClose={() => {}} />));
    await waitFor(() => expect(chips()).toEqual(all));
    // The section's hint names no place, which would contradict the file's login.
    const hint = document.querySelector(".ga-saved .cab-muted")?.textContent ?? "";
    expect(hint).toBe(t.gaSavedHint);
    expect(hint).not.toContain(t.gaSavedInKeyring);
  });

  it("draws a saved login only for an entry with a text login, and names no place it does not know", async () => {
    installFakeShell({
      list_game_accounts: [],
      saved_accounts_list: [{ login: "hero", kept: "keyring" }, "bare", { login: { x: 1 }, kept: "file" }, null, { login: "odd", kept: 3 }],
    });
    render(<GameAccountModal onClose={() => {}} />);
    await waitFor(() => expect(document.querySelectorAll(".ga-saved .ga-chip")).toHaveLength(2));
    const chips = [...document.querySelectorAll(".ga-saved .ga-chip")].map((c) => c.textContent);
    expect(chips).toEqual([`heroin Windows Credential Manager`, "odd"]);
  });

  it("changes a password from one character on and draws the result under that row", async () => {
    const { shell, second } = await firstRowsPasswordSent((a) => (a.login === "two" ? Promise.reject("Сначала войдите в лаунчер") : null));
    expect(await screen.findByText("Password changed")).toBeInTheDocument();
    expect(screen.queryByPlaceholderText("New password")).toBeNull();
    fireEvent.click(second);
    expect(screen.queryByText("Password changed")).toBeNull();
    type("New password", "y");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Сначала войдите в лаунчер")).toBeInTheDocument();
    expect(shell.callsOf("change_game_account_password")).toEqual([
      { login: "one", password: "x" },
      { login: "two", password: "y" },
    ]);
  });

  it("a late failure of an older list read never hides the account just created", async () => {
    let failFirst: (reason: string) => void = () => {};
    const reads = [new Promise((_ok, no) => (failFirst = no)), [{ login: "newhero" }]];
    installFakeShell({ list_game_accounts: () => reads.shift(), saved_accounts_list: [], create_game_account: "newhero" });
    render(<GameAccountModal onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Create new" }));
    type("Login", "newhero");
    type("Password", "secret");
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await screen.findByText("newhero");
    await act(async () => {
      failFirst("Сайт недоступен");
      await settle(20);
    });
    expect(screen.getByText("newhero")).toBeInTheDocument();
    expect(screen.queryByText("Could not load the account list — your launcher sign-in may have expired.")).toBeNull();
  });

  it("a password change that ends while another row's editor is open leaves that editor and its text", async () => {
    let finish: () => void = () => {};
    const { second } = await firstRowsPasswordSent(() => new Promise<null>((ok) => (finish = () => ok(null))));
    fireEvent.click(second);
    type("New password", "half-typed");
    finish();
    expect(await screen.findByText("Password changed")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("New password")).toHaveValue("half-typed");
    expect(screen.getByText("two").closest("li")).toContainElement(screen.getByPlaceholderText("New password"));
  });

  it("offers a retry when the list cannot be read, and closes on the layer but not inside the dialog", async () => {
    let fail = true;
    installFakeShell({ list_game_accounts: () => (fail ? Promise.reject("Сначала войдите в лаунчер") : [{ login: "back" }]), saved_accounts_list: new Error("x") });
    const onClose = vi.fn();
    const { container } = render(<GameAccountModal onClose={onClose} />);
    await screen.findByText("Could not load the account list — your launcher sign-in may have expired.");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("back");
    fireEvent.mouseDown(screen.getByRole("dialog"));
    await settle();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(container.querySelector(".overlay")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
