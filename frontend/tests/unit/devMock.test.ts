import { afterEach, describe, expect, it, vi } from "vitest";
import { api } from "../../src/bridge/api";
import { installDevMocks } from "../../src/dev/dev-mock";
import { isInsideShell } from "../../src/bridge/shell";

afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("browser development answers", () => {
  it("answer the start-up commands the page uses", async () => {
    installDevMocks();
    expect(isInsideShell()).toBe(true);
    await expect(api.appInfo()).resolves.toMatchObject({ channel: "zbt", version: "0.13.0", client: "110", clients: ["110", "311"] });
    await api.setClient("311");
    await expect(api.appInfo()).resolves.toMatchObject({ client: "311" });
    await expect(api.getConfig()).resolves.toMatchObject({ language: "ru", server_port: 2106, concurrency: 6 });
    await expect(api.geoLocale()).resolves.toBeNull();
    await expect(api.setClientLanguage("ua")).resolves.toBeNull();
    await expect(api.patchNotes("en")).resolves.toHaveLength(9);
    const cfg = await api.siteGet("/api/launcher/config");
    expect(cfg).toMatchObject({ status: 200, ok: true, error: null, data: { banner: { enabled: true } } });
    await expect(api.siteGet("/api/unknown")).resolves.toEqual({ status: 404, ok: false, error: "not found", data: null });
    await expect(api.siteAuthGet("/api/launcher/notifications")).resolves.toMatchObject({ data: { items: [], cursor: 0 } });
  });

  it("offer a self-update only while the storage flag is set", async () => {
    installDevMocks();
    await expect(api.checkSelfUpdate()).resolves.toBeNull();
    window.localStorage.setItem("mockSelfUpdate", "1");
    await expect(api.checkSelfUpdate()).resolves.toEqual({ version: "0.14.2", current: "0.14.1" });
  });

  it.each([
    ["?lat=300", 300],
    ["?lat=0", 0],
    ["?lat=-5", 0],
    ["?lat=soon", 0],
  ])("%s delays site reads by %d ms", async (search, delay) => {
    vi.useFakeTimers();
    window.history.replaceState(null, "", `/${search}`);
    installDevMocks();
    let done = false;
    void api.siteGet("/api/launcher/discord").then(() => (done = true));
    await vi.advanceTimersByTimeAsync(Math.max(0, delay - 1));
    expect(done).toBe(delay === 0);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});
