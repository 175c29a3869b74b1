import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SiteResponse } from "../../src/bridge/records";
import {
  clearAuthEntries,
  ensureFresh,
  getEntry,
  prefetchSite,
  refreshEntry,
  resetSiteCache,
  setSiteCacheClock,
  siteResources,
  useSiteCache,
  useSiteResource,
  type SiteFetch,
} from "../../src/site/siteCache";
import { installFakeShell, settle } from "./fakeShell";

const good = (data: unknown): SiteResponse => ({ status: 200, ok: true, data, error: null, code: null });
const bad: SiteResponse = { status: 503, ok: false, data: null, error: "Service Unavailable", code: null };

// A fetch whose answers the test hands out one at a time.
function manualFetch() {
  const pending: ((r: SiteResponse | Error) => void)[] = [];
  const fetch = vi.fn<SiteFetch>(
    () =>
      new Promise<SiteResponse>((resolve, reject) => {
        pending.push((r) => (r instanceof Error ? reject(r) : resolve(r)));
      }),
  );
  return { fetch, answer: (r: SiteResponse | Error) => pending.shift()!(r) };
}

let clock = 1_000_000;
beforeEach(() => {
  resetSiteCache();
  clock = 1_000_000;
  setSiteCacheClock(() => clock);
});
afterEach(() => vi.useRealTimers());

describe("refreshEntry and ensureFresh", () => {
  it("shares one fetch between concurrent readers and tells every subscriber", async () => {
    const { fetch, answer } = manualFetch();
    const sub = vi.fn();
    getEntry("bosses").subs.add(sub);
    const a = refreshEntry("bosses", fetch);
    const b = ensureFresh("bosses", fetch, 60_000);
    expect(a).toBe(b);
    answer(good({ live: true }));
    await a;
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(sub).toHaveBeenCalledTimes(1);
    expect(getEntry("bosses")).toMatchObject({ data: { live: true }, has: true, failed: false, at: clock, inflight: null });
  });

  it("a failure after a success keeps the data and marks only the failure", async () => {
    const { fetch, answer } = manualFetch();
    const first = refreshEntry("auth:cabinet", fetch);
    answer(good({ coins: 250 }));
    await first;
    const second = refreshEntry("auth:cabinet", fetch);
    answer(bad);
    await second;
    const third = refreshEntry("auth:cabinet", fetch);
    answer(new Error("error sending request"));
    await third;
    expect(getEntry("auth:cabinet")).toMatchObject({ data: { coins: 250 }, has: true, failed: true });
  });

  it("an ok answer with null data counts as data", async () => {
    await refreshEntry("k", async () => good(null));
    expect(getEntry("k")).toMatchObject({ data: null, has: true, failed: false });
  });

  it("fetches only when the data is older than the maximum age, and always while there is none", async () => {
    const fetch = vi.fn<SiteFetch>(async () => good(1));
    await ensureFresh("r", fetch, 300_000);
    clock += 299_999;
    await ensureFresh("r", fetch, 300_000);
    expect(fetch).toHaveBeenCalledTimes(1);
    clock += 1;
    await ensureFresh("r", fetch, 300_000);
    expect(fetch).toHaveBeenCalledTimes(2);

    const failing = vi.fn<SiteFetch>(async () => bad);
    await ensureFresh("f", failing, 300_000);
    await ensureFresh("f", failing, 300_000);
    expect(failing).toHaveBeenCalledTimes(2);
  });
});

describe("clearAuthEntries", () => {
  it("empties only the signed-in entries and tells their subscribers", async () => {
    await refreshEntry("auth:cabinet", async () => good({ user: "a" }));
    await refreshEntry("discord", async () => good({ members: 4 }));
    const sub = vi.fn();
    getEntry("auth:cabinet").subs.add(sub);
    clearAuthEntries();
    expect(getEntry("auth:cabinet")).toMatchObject({ data: null, has: false, at: 0, failed: false });
    expect(getEntry("discord")).toMatchObject({ data: { members: 4 }, has: true });
    expect(sub).toHaveBeenCalledTimes(1);
  });

  it("drops the previous user's answer that arrives after the clear", async () => {
    const { fetch, answer } = manualFetch();
    const old = refreshEntry("auth:cabinet", fetch);
    clearAuthEntries();
    // The next user's read starts its own fetch instead of waiting for the old one.
    const next = refreshEntry("auth:cabinet", fetch);
    expect(next).not.toBe(old);
    answer(good({ user: "previous" }));
    await old;
    expect(getEntry("auth:cabinet").has).toBe(false);
    answer(good({ user: "next" }));
    await next;
    expect(getEntry("auth:cabinet").data).toEqual({ user: "next" });
  });
});

function Cabinet({ k, fetch, ttl = 30_000, poll }: { k: string | null; fetch: SiteFetch; ttl?: number; poll?: number }) {
  const { data, failed } = useSiteCache(k, fetch, (raw) => raw as { n: number } | null, { ttl, poll });
  return <span data-testid={`v-${k}`}>{failed ? "failed" : data ? String(data.n) : "none"}</span>;
}

describe("useSiteCache", () => {
  it("two views mounting on one key fetch once and both draw the answer", async () => {
    const { fetch, answer } = manualFetch();
    render(
      <>
        <Cabinet k="bosses" fetch={fetch} />
        <Cabinet k="bosses" fetch={fetch} />
      </>,
    );
    await act(async () => {
      answer(good({ n: 5 }));
      await settle();
    });
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(screen.getAllByTestId("v-bosses").map((e) => e.textContent)).toEqual(["5", "5"]);
  });

  it("shows failed only while the entry never had data", async () => {
    const fetch = vi.fn<SiteFetch>(async () => bad);
    const view = render(<Cabinet k="auth:cabinet" fetch={fetch} />);
    await act(settle);
    expect(screen.getByTestId("v-auth:cabinet")).toHaveTextContent("failed");
    view.unmount();
    await refreshEntry("auth:cabinet", async () => good({ n: 1 }));
    clock += 60_000;
    render(<Cabinet k="auth:cabinet" fetch={fetch} />);
    await act(settle);
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId("v-auth:cabinet")).toHaveTextContent("1");
  });

  it("after a failure a new read shows loading while it runs: a retry, and a view opened again", async () => {
    const { fetch, answer } = manualFetch();
    const shown = () => screen.getByTestId("v-auth:cabinet").textContent;
    const view = render(<Cabinet k="auth:cabinet" fetch={fetch} />);
    await act(async () => {
      answer(bad);
      await settle();
    });
    expect(shown()).toBe("failed");
    let retry: Promise<void> = Promise.resolve();
    act(() => void (retry = refreshEntry("auth:cabinet", fetch)));
    expect(shown()).toBe("none");
    await act(async () => {
      answer(new Error("error sending request"));
      await retry;
    });
    expect(shown()).toBe("failed");
    view.unmount();
    render(<Cabinet k="auth:cabinet" fetch={fetch} />);
    await act(settle);
    expect(shown()).toBe("none");
    await act(async () => {
      answer(good({ n: 1 }));
      await settle();
    });
    expect(shown()).toBe("1");
    expect(fetch).toHaveBeenCalledTimes(3);
  });

  it("without a key reads nothing", async () => {
    const fetch = vi.fn<SiteFetch>(async () => good({ n: 1 }));
    render(<Cabinet k={null} fetch={fetch} />);
    await act(settle);
    expect(fetch).not.toHaveBeenCalled();
    expect(screen.getByTestId("v-null")).toHaveTextContent("none");
  });

  it("polls with 90 % of the period as the freshness limit", async () => {
    vi.useFakeTimers();
    let n = 0;
    const fetch = vi.fn<SiteFetch>(async () => good({ n: ++n }));
    render(<Cabinet k="discord" fetch={fetch} ttl={60_000} poll={300_000} />);
    await act(settle);
    expect(fetch).toHaveBeenCalledTimes(1);
    // Another view refreshed the key 40 s before the tick: younger than 270 s, so the tick skips it.
    clock += 260_000;
    await refreshEntry("discord", fetch);
    clock += 40_000;
    await act(async () => {
      vi.advanceTimersByTime(300_000);
      await settle();
    });
    expect(fetch).toHaveBeenCalledTimes(2);
    clock += 300_000;
    await act(async () => {
      vi.advanceTimersByTime(300_000);
      await settle();
    });
    expect(fetch).toHaveBeenCalledTimes(3);
  });

  it("sign-out re-renders signed-in views empty while public views keep their data", async () => {
    await refreshEntry("auth:cabinet", async () => good({ n: 9 }));
    await refreshEntry("rankings", async () => good({ n: 3 }));
    const never = vi.fn<SiteFetch>(() => new Promise(() => {}));
    render(
      <>
        <Cabinet k="auth:cabinet" fetch={never} />
        <Cabinet k="rankings" fetch={never} ttl={300_000} />
      </>,
    );
    expect(screen.getByTestId("v-auth:cabinet")).toHaveTextContent("9");
    act(() => clearAuthEntries());
    expect(screen.getByTestId("v-auth:cabinet")).toHaveTextContent("none");
    expect(screen.getByTestId("v-rankings")).toHaveTextContent("3");
  });
});

describe("site resources", () => {
  it("read their paths through the proxy commands", async () => {
    const shell = installFakeShell({
      site_get: (a: Record<string, unknown>) => good({ path: a.path }),
      site_auth_get: (a: Record<string, unknown>) => good({ path: a.path }),
    });
    prefetchSite(false, true);
    await settle(10);
    expect(shell.calls.map((c) => [c.cmd, c.args.path])).toEqual([
      ["site_get", "/api/launcher/discord"],
      ["site_get", "/api/knowledge-base/bosses"],
      ["site_get", "/api/launcher/rankings"],
    ]);
    shell.calls.length = 0;
    prefetchSite(true, true);
    await settle(10);
    expect(shell.calls.map((c) => [c.cmd, c.args.path])).toEqual([
      ["site_auth_get", "/api/launcher/cabinet"],
      ["site_auth_get", "/api/launcher/discord/invite"],
    ]);
  });

  it("a disabled resource reads nothing", async () => {
    const shell = installFakeShell();
    function View() {
      useSiteResource(siteResources.cabinet, (raw) => raw, false);
      return null;
    }
    render(<View />);
    await act(settle);
    expect(shell.calls).toEqual([]);
  });
});
