import { StrictMode, type ReactNode } from "react";
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLauncher } from "../../../../src/state/launcher/useLauncher";
import { installFakeShell } from "../../fakeShell";

const strict = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;

describe("useLauncher", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs the start-up once under StrictMode, with one progress listener, and stops its polls on unmount", async () => {
    const shell = installFakeShell({
      check_update: { version: "1", needs_update: true, missing: 1, mismatched: 0, bytes_to_download: 10, files_total: 5 },
      check_self_update: null,
      game_windows: { running: 0, max: 2 },
    });
    const { result, unmount } = renderHook(() => useLauncher(), { wrapper: strict });
    await act(() => vi.advanceTimersByTimeAsync(0));
    for (const cmd of ["app_info", "get_config", "check_self_update", "sac_status", "start_update"]) {
      expect(shell.callsOf(cmd), cmd).toHaveLength(1);
    }
    // The start-up check and the update's follow-up check, nothing more.
    expect(shell.callsOf("check_update")).toHaveLength(2);
    expect(shell.listeners.get("update:progress")?.size).toBe(1);
    expect(result.current.snapshot.phase).toBe("outdated");
    expect(result.current.snapshot.windows).toEqual({ running: 0, max: 2 });
    unmount();
    const pings = shell.callsOf("ping_server").length;
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(shell.callsOf("ping_server")).toHaveLength(pings);
    expect(shell.listeners.get("update:progress")?.size ?? 0).toBe(0);
  });
});
