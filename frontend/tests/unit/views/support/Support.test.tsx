import { afterEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, render, screen } from "@testing-library/react";
import Support from "../../../../src/views/support/Support";
import { resetSiteCache } from "../../../../src/site/siteCache";
import { makeDefaultRemoteConfig } from "../../../../src/remote/remoteConfig";
import { installFakeShell, settle } from "../../fakeShell";

// Rendering is slow on a loaded machine; waits and tests get room for it.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => resetSiteCache());

const tickets = { status: 200, ok: true, error: null, data: { tickets: [{ id: 5, subject: "Lag", status: "NEW", open: true, answered: false }] } };

function show(loggedIn: boolean, support = true, kb = true) {
  const shell = installFakeShell({ site_auth_get: tickets });
  const cfg = makeDefaultRemoteConfig();
  cfg.cabinet.support = support;
  cfg.tabs.kb = kb;
  const onBugReport = vi.fn();
  const onOpenBosses = vi.fn();
  render(<Support apiBase="https://site.example" loggedIn={loggedIn} cfg={cfg} onLogin={() => {}} onBugReport={onBugReport} onOpenBosses={onOpenBosses} />);
  return { shell, onBugReport, onOpenBosses };
}

describe("support section", { timeout: 30_000 }, () => {
  it("shows the tickets first with both panels on, without a second report button", async () => {
    const { shell } = show(true);
    expect(screen.getByRole("tab", { name: "Support" })).toHaveAttribute("aria-selected", "true");
    await screen.findByText("Lag");
    expect(screen.getByText("New")).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "Report a problem" })).toHaveLength(1);
    expect(shell.callsOf("site_auth_get")).toEqual([{ path: "/api/launcher/cabinet", query: [] }]);
  });

  it("signed out offers sign-in and still opens the report dialog, reading nothing", async () => {
    const { shell, onBugReport } = show(false);
    expect(screen.getByText("Sign in to the launcher to see your tickets.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Report a problem" }));
    expect(onBugReport).toHaveBeenCalledTimes(1);
    await settle();
    expect(shell.calls).toEqual([]);
  });

  it("with both panels switched off shows a note instead of an endless loading line", async () => {
    const { shell } = show(true, false, false);
    expect(screen.queryByRole("tab")).toBeNull();
    expect(screen.getByText("The site is unavailable right now. Try again later.")).toBeInTheDocument();
    expect(screen.queryByText("Loading…")).toBeNull();
    await settle();
    expect(shell.calls).toEqual([]);
  });

  it("with only the knowledge base on shows it without tabs, and its bosses tile opens the boss tracker", () => {
    const { onOpenBosses } = show(true, false, true);
    expect(screen.queryByRole("tab")).toBeNull();
    fireEvent.click(screen.getByText("Bosses"));
    expect(onOpenBosses).toHaveBeenCalledTimes(1);
  });
});
