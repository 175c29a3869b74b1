import { afterEach, describe, expect, it } from "vitest";
import { act, configure, fireEvent, render, screen, within } from "@testing-library/react";
import { Cabinet } from "../../../../src/views/cabinet/Cabinet";
import { resetSiteCache } from "../../../../src/site/siteCache";
import { makeDefaultRemoteConfig, type RemoteUiConfig } from "../../../../src/remote/remoteConfig";
import { installFakeShell } from "../../fakeShell";

// Rendering is slow on a loaded machine; waits and tests get room for it.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => resetSiteCache());

const record = (over: Record<string, unknown> = {}) => ({
  user: { name: "Teodric", email: "t@example.invalid", group: "STREAMER", createdAt: "2025-11-02T10:00:00Z" },
  coins: 1250,
  accounts: [
    {
      login: "hero",
      characters: [
        { name: "Онлайн", level: 70, className: "Mage", online: true, noble: true },
        { name: "Рыцарь", level: 71, className: "Knight", online: false, noble: false },
      ],
    },
  ],
  tickets: [
    { id: 7, subject: "Lost item", status: "IN_PROGRESS", open: true, answered: true },
    { id: 8, subject: "Old", status: "CLOSED", open: false, answered: true },
  ],
  modules: { warehouse: true, exchange: false, unstuck: true },
  ...over,
});

const ok = (data: unknown) => ({ status: 200, ok: true, data, error: null, code: null });

function show(cfg: RemoteUiConfig = makeDefaultRemoteConfig(), answers: Record<string, unknown> = {}, apiBase: string | null = "https://site.example") {
  const shell = installFakeShell({ site_auth_get: ok(record()), site_get: ok({ pvp: [] }), ...answers });
  const props = { apiBase, cfg, loggedIn: true, onLogin: () => {}, onAddAccount: () => {}, onBugReport: () => {} };
  const view = render(<Cabinet {...props} />);
  return { shell, view, props };
}

describe("cabinet", { timeout: 30_000 }, () => {
  it("signed out shows the sign-in offer and reads nothing", () => {
    const shell = installFakeShell({});
    render(<Cabinet apiBase={null} cfg={makeDefaultRemoteConfig()} loggedIn={false} onLogin={() => {}} onAddAccount={() => {}} onBugReport={() => {}} />);
    expect(screen.getByText("Sign in to the launcher to open your cabinet.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Sign in" })).toBeInTheDocument();
    expect(shell.calls).toEqual([]);
  });

  it("shows the first offered tab when the shown one is switched off, and counts open tickets", async () => {
    const { view, props } = show();
    await screen.findByText("Teodric");
    expect(screen.getByText("1,250")).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: `Support 1` })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Bonuses" }));
    const cfg = makeDefaultRemoteConfig();
    cfg.cabinet.bonuses = false;
    view.rerender(<Cabinet {...props} cfg={cfg} />);
    expect(screen.getByRole("tab", { name: "Accounts" })).toHaveAttribute("aria-selected", "true");
    const none = makeDefaultRemoteConfig();
    for (const k of ["accounts", "bonuses", "rankings", "support", "profile"] as const) none.cabinet[k] = false;
    view.rerender(<Cabinet {...props} cfg={none} />);
    expect(screen.queryByRole("tab")).toBeNull();
    expect(screen.getByText("hero")).toBeInTheDocument();
  });

  it("offers SOS only for offline characters while the module and the switch are on", async () => {
    show();
    await screen.findByText("hero");
    expect(screen.getAllByRole("button", { name: "SOS" })).toHaveLength(1);
    resetSiteCache();
    const cfg = makeDefaultRemoteConfig();
    cfg.cabinet.sos = false;
    const other = show(cfg);
    await screen.findAllByText("hero");
    expect(within(other.view.container).queryByRole("button", { name: "SOS" })).toBeNull();
  });

  it("saves a title of at most 16 characters under the encoded name and maps the service codes", async () => {
    const { shell } = show(makeDefaultRemoteConfig(), {
      site_auth_post: (a: Record<string, unknown>) =>
        (a.body as { title: string }).title === "" ? ok(null) : { status: 409, ok: false, data: null, error: "в игре", code: "ONLINE" },
    });
    await screen.findByText("hero");
    fireEvent.click(screen.getAllByRole("button", { name: "Character services" })[1]);
    const field = screen.getByPlaceholderText("Title (up to 16 characters)");
    // The editor names the character it is for and takes the focus to its field.
    expect(screen.getByRole("heading", { name: `Character services: Рыцарь` })).toBeInTheDocument();
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: "x".repeat(17) } });
    expect(field).toHaveValue("x".repeat(16));
    fireEvent.click(screen.getByRole("button", { name: "Save title" }));
    expect(await screen.findByText("The character is in game — log out and try again.")).toBeInTheDocument();
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Save title" }));
    expect(await screen.findByText("Title saved")).toBeInTheDocument();
    expect(shell.callsOf("site_auth_post")).toEqual([
      { path: "/api/launcher/characters/%D0%A0%D1%8B%D1%86%D0%B0%D1%80%D1%8C/services", body: { action: "title", title: "x".repeat(16) } },
      { path: "/api/launcher/characters/%D0%A0%D1%8B%D1%86%D0%B0%D1%80%D1%8C/services", body: { action: "title", title: "" } },
    ]);
    // A saved title reloads the record.
    expect(shell.callsOf("site_auth_get")).toHaveLength(2);
  });

  it("keeps the SOS confirmation open on a refused request and shows the refusal", async () => {
    show(makeDefaultRemoteConfig(), { site_auth_post: new Error("запрос не разрешён: /api/launcher/game-accounts/hero/unstuck") });
    await screen.findByText("hero");
    fireEvent.click(screen.getByRole("button", { name: "SOS" }));
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(await screen.findByText("запрос не разрешён: /api/launcher/game-accounts/hero/unstuck")).toBeInTheDocument();
    expect(screen.getByText("Move Рыцарь to a town? The character must be offline.")).toBeInTheDocument();
  });

  it("enables the cabinet's password save from four characters", async () => {
    show();
    await screen.findByText("hero");
    fireEvent.click(screen.getByRole("button", { name: "Change password" }));
    fireEvent.change(screen.getByPlaceholderText("New password (4+ characters)"), { target: { value: "abc" } });
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    fireEvent.change(screen.getByPlaceholderText("New password (4+ characters)"), { target: { value: "abcd" } });
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
  });

  it("sends a promo code in capitals, with only the code when there is no account", async () => {
    const { shell } = show(makeDefaultRemoteConfig(), {
      site_auth_get: ok(record({ accounts: [] })),
      site_auth_post: ok({ reward: "50 VC" }),
    });
    await screen.findByText("Teodric");
    fireEvent.click(screen.getByRole("tab", { name: "Bonuses" }));
    const field = screen.getByPlaceholderText("Promo code");
    fireEvent.change(field, { target: { value: " a " } });
    expect(screen.getByRole("button", { name: "Activate" })).toBeDisabled();
    fireEvent.change(field, { target: { value: "spring26" } });
    expect(field).toHaveValue("SPRING26");
    fireEvent.click(screen.getByRole("button", { name: "Activate" }));
    expect(await screen.findByText(`Promo code activated: 50 VC`)).toBeInTheDocument();
    expect(shell.callsOf("site_auth_post")).toEqual([{ path: "/api/launcher/cabinet/promocode", body: { code: "SPRING26" } }]);
    expect(field).toHaveValue("");
  });

  it("disables every site link without a site address, and marks only open answered tickets", async () => {
    show(makeDefaultRemoteConfig(), {}, null);
    await screen.findByText("Teodric");
    fireEvent.click(screen.getByRole("tab", { name: `Support 1` }));
    expect(screen.getAllByText("Answered")).toHaveLength(1);
    expect(screen.getByText("Closed")).toBeInTheDocument();
    for (const b of screen.getAllByRole("button").filter((b) => b.classList.contains("site-link-btn"))) expect(b).toBeDisabled();
  });

  it("shows the site's unavailable note with a retry when the record never loaded, and loading while it reads", async () => {
    let reads = 0;
    let answer: (r: unknown) => void = () => {};
    const unavailable = { status: 503, ok: false, data: null, error: null };
    show(makeDefaultRemoteConfig(), { site_auth_get: () => (++reads === 1 ? unavailable : new Promise((r) => (answer = r))) });
    await screen.findByText("The site is unavailable right now. Try again later.");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Loading…")).toBeInTheDocument();
    expect(screen.queryByText("The site is unavailable right now. Try again later.")).toBeNull();
    act(() => answer(ok(record())));
    expect(await screen.findByText("hero")).toBeInTheDocument();
  });
});
