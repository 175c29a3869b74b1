import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setFormatLanguage } from "../../../../src/i18n/format";
import { fallbackInviteUrl } from "../../../../src/lib/discordInvite";
import { en as t } from "../../../../src/i18n/texts";
import { mergeRemote } from "../../../../src/remote/remoteConfig";
import { resetSiteCache } from "../../../../src/site/siteCache";
import Community from "../../../../src/views/community/Community";
import { readRoleSync, roleSyncLine } from "../../../../src/views/community/discordTypes";
import { installFakeShell, marked, Rejection, settle, type Answer } from "../../fakeShell";

// Rendering under jsdom is slow on a busy machine; this is a limit, not a measure.
vi.setConfig({ testTimeout: 30_000 });

const ok = (data: unknown) => ({ status: 200, ok: true, error: null, data });
const hour = 3600;

function bosses() {
  const now = Math.floor(Date.now() / 1000);
  return {
    live: true,
    bosses: [
      { id: 1, n: "Моровой Змей", l: 80, t: "grand", place: "Пепельные топи", state: { alive: true, from: 0, to: 0 } },
      // The window's end has passed: still shown as open, with the shortest remaining time.
      { id: 2, n: "Хозяйка Теней", l: 76, t: "raid", state: { alive: false, from: now - 2 * hour, to: now - hour } },
      { id: 3, n: "Ледяной Страж", l: 72, t: "grand", state: { alive: false, from: now + 30 * hour + 60, to: now + 50 * hour } },
      { id: 4, n: "Седой Ворон", l: 55, t: "raid", rsp: [36 * hour, 17 * hour], state: { alive: false, from: 0, to: 0 } },
      { id: 5, n: "Каменный Вепрь", l: 60, t: "raid" },
    ],
  };
}

const discord = (extra: Record<string, unknown> = {}) => ({
  members: 1234,
  online: 56,
  inviteUrl: "https://discord.gg/site-invite",
  news: [{ id: "n1", author: "Keeper", at: "2026-07-18T12:05:00Z", text: "Line one\nLine two" }],
  events: [],
  ...extra,
});

function site(paths: Record<string, unknown>): Answer {
  return (args: Record<string, unknown>) => {
    const p = String(args.path);
    if (!(p in paths)) return { status: 404, ok: false, error: "not found", data: null };
    const v = paths[p];
    return v instanceof Error || v instanceof Rejection ? v : ok(v);
  };
}

beforeEach(() => setFormatLanguage("en"));
afterEach(() => resetSiteCache());

async function show(node: React.ReactElement) {
  const view = render(node);
  await act(() => settle(10));
  return view;
}

describe("Community", () => {
  it("shows only the boss tracker, without tabs, when the Discord tab is off", async () => {
    installFakeShell({ site_get: site({ "/api/knowledge-base/bosses": bosses() }) });
    await show(<Community apiBase={null} loggedIn={false} cfg={mergeRemote({ tabs: { discord: false } })} />);
    expect(screen.queryByRole("tab", { name: "Discord" })).toBeNull();
    expect(screen.getByRole("heading", { name: "Bosses" })).toBeInTheDocument();
  });

  it("starts on the given panel and switches by its tabs", async () => {
    installFakeShell({ site_get: site({ "/api/knowledge-base/bosses": bosses(), "/api/launcher/discord": discord() }) });
    await show(<Community apiBase={null} loggedIn={false} cfg={mergeRemote({})} initial="bosses" />);
    expect(screen.getByRole("tab", { name: "Bosses" })).toHaveAttribute("aria-selected", "true");
    fireEvent.click(screen.getByRole("tab", { name: "Discord" }));
    await act(() => settle(10));
    expect(screen.getByText("1,234 members · 56 online")).toBeInTheDocument();
  });
});

describe("BossTracker", () => {
  const mountTracker = async () => {
    const shell = installFakeShell({ site_get: site({ "/api/knowledge-base/bosses": bosses() }) });
    await show(<Community apiBase="https://site.example/" loggedIn={false} cfg={mergeRemote({ tabs: { discord: false } })} />);
    return shell;
  };
  const rowOf = (name: string) => screen.getByText(name).closest("li") as HTMLElement;

  it("groups the bosses with their status texts", async () => {
    await mountTracker();
    fireEvent.click(screen.getByRole("tab", { name: "All" }));
    expect(screen.getByText(`Alive · 1`)).toBeInTheDocument();
    expect(screen.getByText(`Window open · 1`)).toBeInTheDocument();
    expect(screen.getByText(`Later · 1`)).toBeInTheDocument();
    expect(rowOf("Моровой Змей")).toHaveTextContent("Alive");
    expect(rowOf("Моровой Змей")).toHaveTextContent("Пепельные топи");
    expect(rowOf("Хозяйка Теней")).toHaveTextContent(`Window open · closes in 1 min`);
    expect(rowOf("Ледяной Страж")).toHaveTextContent(`window in 1 d 6 h`);

    fireEvent.click(screen.getByRole("button", { name: `Show bosses without data · 2` }));
    expect(rowOf("Седой Ворон")).toHaveTextContent("respawn 1 d 12 h ± 17 h 0 min");
    expect(rowOf("Каменный Вепрь")).toHaveTextContent("—");
    fireEvent.click(screen.getByRole("button", { name: "Hide bosses without data" }));
    expect(screen.queryByText("Седой Ворон")).toBeNull();
  });

  it("finds by place whatever the tab, and choosing a tab clears the search", async () => {
    await mountTracker();
    const search = screen.getByRole("searchbox", { name: "Search bosses…" });
    fireEvent.click(screen.getByRole("tab", { name: `★ Favourites 0` }));
    expect(screen.getByText("Star bosses to see them here.")).toBeInTheDocument();
    fireEvent.change(search, { target: { value: "ПЕПЕЛЬНЫЕ" } });
    expect(screen.getByText("Моровой Змей")).toBeInTheDocument();
    fireEvent.change(search, { target: { value: "нет такого" } });
    expect(screen.getByText("Nothing found")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Epics" }));
    expect(search).toHaveValue("");
    expect(screen.getByText("Моровой Змей")).toBeInTheDocument();
    expect(screen.queryByText("Хозяйка Теней")).toBeNull();
  });

  it("stars a boss into the stored favourites; names the site does not list still count", async () => {
    window.localStorage.setItem("vy.bosses.favorites.v1", JSON.stringify(["Призрак"]));
    await mountTracker();
    // With a favourite stored the tracker opens on the favourites tab, which shows no rows for it.
    expect(screen.getByRole("tab", { name: `★ Favourites 1` })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("Star bosses to see them here.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "All" }));
    fireEvent.click(screen.getAllByRole("button", { name: "Add to favourites" })[0]);
    expect(JSON.parse(window.localStorage.getItem("vy.bosses.favorites.v1")!)).toEqual(["Призрак", "Моровой Змей"]);
    expect(screen.getByRole("tab", { name: `★ Favourites 2` })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Remove from favourites" }));
    expect(JSON.parse(window.localStorage.getItem("vy.bosses.favorites.v1")!)).toEqual(["Призрак"]);
  });

  it("flips the alerts preference", async () => {
    await mountTracker();
    fireEvent.click(screen.getByRole("button", { name: "Alerts off" }));
    expect(window.localStorage.getItem("vy.bosses.notify.v1")).toBe("true");
    expect(screen.getByRole("button", { name: "Alerts on" })).toHaveAttribute("aria-pressed", "true");
  });

  it("says the site is unavailable while no data ever came", async () => {
    installFakeShell({ site_get: site({ "/api/knowledge-base/bosses": marked("no_reply") }) });
    await show(<Community apiBase={null} loggedIn={false} cfg={mergeRemote({ tabs: { discord: false } })} />);
    expect(screen.getByText("The site is unavailable right now. Try again later.")).toBeInTheDocument();
    expect(screen.getByText("Epic and raid bosses: who is alive and when windows open")).toBeInTheDocument();
  });
});

describe("DiscordPanel", () => {
  const mountPanel = async (opts: { loggedIn: boolean; cfg?: Record<string, unknown>; discordData?: unknown; cabinet?: unknown; invite?: unknown; sync?: Answer }) => {
    const shell = installFakeShell({
      site_get: site({ "/api/launcher/discord": opts.discordData ?? discord() }),
      site_auth_get: site({
        "/api/launcher/cabinet": opts.cabinet ?? { links: { discord: true } },
        "/api/launcher/discord/invite": opts.invite ?? { url: "https://discord.gg/mine", invited: 3, rewarded: 1 },
      }),
      site_auth_post: opts.sync ?? ok({ needRelink: false, roles: true, tagWorn: true, tagReward: 5 }),
    });
    await show(<Community apiBase="https://site.example" loggedIn={opts.loggedIn} cfg={mergeRemote({ tabs: { bosses: false }, ...(opts.cfg ?? {}) })} />);
    return shell;
  };

  it("signed out: the join block and news, but no signed-in reads or blocks", async () => {
    const shell = await mountPanel({ loggedIn: false, discordData: discord({ members: null }) });
    expect(screen.getByText("Discord community")).toBeInTheDocument();
    expect(screen.getByText("Keeper · 18 Jul, 12:05", { exact: false })).toBeInTheDocument();
    expect(screen.getByText(/Line one\s+Line two/)).toBeInTheDocument();
    expect(screen.getByText("No events planned")).toBeInTheDocument();
    expect(shell.callsOf("site_auth_get")).toHaveLength(0);
    for (const gone of ["Refresh roles", "Invite a friend", "Link Discord to your site profile to get the server roles."]) expect(screen.queryByText(gone)).toBeNull();
  });

  it("signed in and not linked: the link hint to the site profile, no roles block", async () => {
    await mountPanel({ loggedIn: true, cabinet: { links: { discord: false } } });
    expect(screen.getByText("Link Discord to your site profile to get the server roles.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Link Discord" })).toBeEnabled();
    expect(screen.queryByRole("button", { name: "Refresh roles" })).toBeNull();
  });

  it("signed in and linked with roles and tag both off remotely: no roles block", async () => {
    await mountPanel({ loggedIn: true, cfg: { discord: { linkedRoles: false, guildTag: false } } });
    expect(screen.queryByRole("button", { name: "Refresh roles" })).toBeNull();
    expect(screen.queryByText("Link Discord to your site profile to get the server roles.")).toBeNull();
  });

  it("synchronises roles with an empty body and shows the result", async () => {
    const shell = await mountPanel({ loggedIn: true });
    fireEvent.click(screen.getByRole("button", { name: "Refresh roles" }));
    expect(screen.getByRole("button", { name: "Refresh roles" })).toBeDisabled();
    await act(() => settle(10));
    expect(shell.callsOf("site_auth_post")).toEqual([{ path: "/api/launcher/discord/sync", body: {} }]);
    expect(screen.getByText(`Roles refreshed · server tag worn · +5 VC`)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Refresh roles" })).toBeEnabled();
  });

  it("the invite block shows the reward text only with reward coins", async () => {
    await mountPanel({ loggedIn: true, cfg: { discord: { inviteRewardCoins: 0 } } });
    expect(screen.getByText("Invite a friend")).toBeInTheDocument();
    expect(screen.getByText("Your personal invite link to the server's Discord.")).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "Invite a friend" })).toHaveValue("https://discord.gg/mine");
    expect(screen.getByText("Joined via your link: 3 · reached the reward: 1")).toBeInTheDocument();
    resetSiteCache();
    await mountPanel({ loggedIn: true, cfg: { discord: { inviteRewardCoins: 40 } } });
    expect(screen.getByText(/you get 40 VC/)).toBeInTheDocument();
  });

  it("says the site is unavailable while no data ever came", async () => {
    await mountPanel({ loggedIn: false, discordData: marked("no_reply") });
    expect(screen.getByText("The site is unavailable right now. Try again later.")).toBeInTheDocument();
  });

  const at = "2026-07-18T12:05:00Z";
  it.each([
    ["news that is not a list", { news: { n1: "x" } }, ["No news yet", "No events planned"]],
    ["a null news entry among good ones", { news: [null, "text", { id: "n2", author: "Keeper", at, text: "Still here" }] }, ["Still here"]],
    ["an object for the author and the id", { news: [{ id: {}, author: { name: "x" }, at, text: "Body" }] }, ["Body"]],
    [
      "objects for an event's name and description",
      { events: [{ id: 1, name: { ru: "x" }, start: at, interested: "7", description: { ru: "y" } }, { id: 2, name: "Raid night", start: at, interested: 4 }] },
      ["Raid night", "interested: 4"],
    ],
  ])("reads the Discord data field by field: %s", async (_name, data, shown) => {
    await mountPanel({ loggedIn: false, discordData: discord(data) });
    for (const text of shown) expect(screen.getAllByText(text, { exact: false }).length).toBeGreaterThan(0);
    expect(document.body.textContent).not.toContain("[object");
  });

  it.each([
    ["the site's invite link", "https://discord.gg/site-invite", "https://discord.gg/site-invite"],
    ["a script address instead", "javascript:alert(1)", fallbackInviteUrl],
    ["a text that is no address", "discord.gg/x", fallbackInviteUrl],
  ])("Join opens %s", async (_name, inviteUrl, opened) => {
    const shell = await mountPanel({ loggedIn: false, discordData: discord({ inviteUrl }) });
    const open = vi.spyOn(shell.opener, "openUrl");
    fireEvent.click(screen.getByRole("button", { name: "Join" }));
    expect(open).toHaveBeenCalledWith(opened);
  });
});

describe("roleSyncLine", () => {
  it.each([
    ["relink says nothing else", { needRelink: true, roles: true, tagWorn: true, tagReward: 9 }, true, "Link Discord again on the site"],
    ["roles off, tag not worn, no reward", { needRelink: false, roles: false, tagWorn: false, tagReward: 0 }, true, `Roles are not given out right now · server tag not worn`],
    ["tag state left out when the tag is off", { needRelink: false, roles: true, tagWorn: true, tagReward: 3 }, false, `Roles refreshed · +3 VC`],
    // Only a real true is yes: texts, numbers and missing fields from the site read as no.
    ["texts \"false\" and \"true\" are no", { needRelink: "false", roles: "true", tagWorn: "false", tagReward: "5" }, true, `Roles are not given out right now · server tag not worn`],
    ["numbers and null are no", { needRelink: 1, roles: 1, tagWorn: null }, true, `Roles are not given out right now · server tag not worn`],
    ["a reward that is no finite count is none", { roles: true, tagWorn: true, tagReward: Infinity }, true, `Roles refreshed · server tag worn`],
  ])("%s", (_name, raw, guildTag, line) => {
    expect(roleSyncLine(readRoleSync(raw), guildTag, t)).toBe(line);
  });
});
