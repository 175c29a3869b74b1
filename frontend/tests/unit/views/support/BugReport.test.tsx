import { describe, expect, it } from "vitest";
import { act, configure, fireEvent, render, screen } from "@testing-library/react";
import { BugReport } from "../../../../src/views/support/BugReport";
import { installFakeShell, settle } from "../../fakeShell";

// Rendering is slow on a loaded machine; waits and tests get room for it.
configure({ asyncUtilTimeout: 10_000 });

const files = Array.from({ length: 8 }, (_, i) => `/home/p/shot-${i}.png`);
const type = (placeholder: string, value: string) => fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });
const noAccountWarning =
  "Tickets are submitted from your game account, but none is linked yet. Add an account in Game Accounts section to unlock this form.";
const sendButton = () => screen.getByRole("button", { name: "Send" });

function withDialog(answer: (opts: unknown) => unknown) {
  const shell = installFakeShell({ list_game_accounts: [{ login: "a" }], submit_bug_report: { ticket_id: 9007199254740991, attached: 2, rejected: 0 } });
  const opened: unknown[] = [];
  shell.dialog.open = async (opts) => {
    opened.push(opts);
    return answer(opts) as null | string | string[];
  };
  return { shell, opened };
}

describe("bug report dialog", { timeout: 30_000 }, () => {
  it("opens only when subject and description are long enough after trimming", async () => {
    withDialog(() => null);
    render(<BugReport onClose={() => {}} />);
    await settle();
    type("What you did, what you expected and what actually happened…", "a long enough description");
    type("Briefly, what happened", "ab");
    expect(sendButton()).toBeDisabled();
    type("Briefly, what happened", "abc");
    expect(sendButton()).toBeEnabled();
    type("What you did, what you expected and what actually happened…", "  abcd  ");
    expect(sendButton()).toBeDisabled();
    type("Briefly, what happened", "x".repeat(200));
    expect(screen.getByPlaceholderText("Briefly, what happened")).toHaveValue("x".repeat(160));
  });

  it("keeps the first six of eight chosen files, then disables adding; removing one enables it again", async () => {
    const { opened } = withDialog(() => files);
    const { container } = render(<BugReport onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Attach a file" }));
    await screen.findByText("shot-5.png");
    expect(screen.queryByText("shot-6.png")).toBeNull();
    expect(container.querySelectorAll(".bug-file")).toHaveLength(6);
    expect(screen.getByRole("button", { name: "Attach a file" })).toBeDisabled();
    expect(opened).toEqual([
      {
        multiple: true,
        filters: [
          { name: "Files", extensions: ["png", "jpg", "jpeg", "webp", "gif", "txt", "log", "json"] },
          { name: "All files", extensions: ["*"] },
        ],
      },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "× shot-2.png" }));
    expect(container.querySelectorAll(".bug-file")).toHaveLength(5);
    expect(screen.getByRole("button", { name: "Attach a file" })).toBeEnabled();
  });

  it("sends the ids, trimmed texts and chosen paths in order, and shows the ticket number", async () => {
    const { shell } = withDialog(() => ["C:\\Users\\p\\a.log", "/home/p/b.png"]);
    render(<BugReport onClose={() => {}} />);
    fireEvent.change(screen.getByRole("combobox", { name: "Category" }), { target: { value: "SERVER" } });
    expect(screen.getByRole("combobox", { name: "Subcategory" })).toHaveValue("server_bug");
    fireEvent.change(screen.getByRole("combobox", { name: "Subcategory" }), { target: { value: "server_economy" } });
    type("Briefly, what happened", "  Prices  ");
    type("What you did, what you expected and what actually happened…", "  Shop prices doubled  ");
    fireEvent.click(screen.getByRole("button", { name: "Attach a file" }));
    await screen.findByText("a.log");
    fireEvent.click(sendButton());
    expect(await screen.findByText("#9007199254740991")).toBeInTheDocument();
    expect(shell.callsOf("submit_bug_report")).toEqual([
      { category: "SERVER", subcategory: "server_economy", title: "Prices", description: "Shop prices doubled", files: ["C:\\Users\\p\\a.log", "/home/p/b.png"] },
    ]);
    expect(screen.getByRole("button", { name: "Done" })).toBeInTheDocument();
  });

  it("shows the back end's refusal unchanged and keeps the form filled", async () => {
    const shell = installFakeShell({ list_game_accounts: new Error("Сначала войдите в лаунчер"), submit_bug_report: new Error("Сначала войдите в лаунчер") });
    render(<BugReport onClose={() => {}} />);
    await settle();
    // A failed account read is not the no-account state.
    expect(screen.queryByText(noAccountWarning)).toBeNull();
    type("Briefly, what happened", "Crash");
    type("What you did, what you expected and what actually happened…", "Crashes at start");
    fireEvent.click(sendButton());
    expect(await screen.findByRole("alert")).toHaveTextContent("Сначала войдите в лаунчер");
    expect(screen.getByPlaceholderText("Briefly, what happened")).toHaveValue("Crash");
    expect(shell.callsOf("submit_bug_report")).toHaveLength(1);
  });

  // The account dialog's rule: an element without a login of its own is no account.
  const noAccountLists: [string, unknown[]][] = [
    ["an empty list", []],
    ["an empty login", [{ login: "" }]],
    ["a login that is a number", [{ login: 5 }]],
    ["no login at all", [{ characters: [] }, null, "a"]],
  ];
  it.each(noAccountLists)("with %s it warns and never enables sending", async (_name, list) => {
    installFakeShell({ list_game_accounts: list });
    render(<BugReport onClose={() => {}} />);
    expect(await screen.findByText(noAccountWarning)).toBeInTheDocument();
    type("Briefly, what happened", "Crash");
    type("What you did, what you expected and what actually happened…", "Crashes at start");
    expect(sendButton()).toBeDisabled();
  });

  it("with one real account among wrong-typed ones it neither warns nor blocks", async () => {
    installFakeShell({ list_game_accounts: [{ login: 5 }, { login: "hero" }] });
    render(<BugReport onClose={() => {}} />);
    await act(() => settle(20));
    expect(screen.queryByText(noAccountWarning)).toBeNull();
    type("Briefly, what happened", "Crash");
    type("What you did, what you expected and what actually happened…", "Crashes at start");
    expect(sendButton()).toBeEnabled();
  });
});
