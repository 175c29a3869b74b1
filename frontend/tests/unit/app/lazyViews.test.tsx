import { Suspense } from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LazyBoundary } from "../../../src/layout/LazyBoundary";
import { lazyView, preloadLazyViews, type LazyView } from "../../../src/app/lazyViews";
import { idleTimeoutMs, timerFallbackMs, whenIdle } from "../../../src/layout/preload";
import { I18nProvider } from "../../../src/i18n/I18nProvider";

afterEach(() => vi.useRealTimers());

function Slot({ view }: { view: LazyView<{ name: string }> }) {
  const C = view.current();
  return <C name="shown" />;
}

function Host({ view }: { view: LazyView<{ name: string }> }) {
  return (
    <I18nProvider>
      <Suspense fallback={<p>loading</p>}>
        <LazyBoundary onRetry={view.reset}>
          <Slot view={view} />
        </LazyBoundary>
      </Suspense>
    </I18nProvider>
  );
}

describe("lazily loaded views", { timeout: 20_000 }, () => {
  it("shows a note with a retry when the module fails, and the view once a retry loads it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    const fetchModule = vi.fn(async () => {
      if (fail) throw new Error("chunk missing");
      return ({ name }: { name: string }) => <p>view {name}</p>;
    });
    const view = lazyView(fetchModule);
    render(<Host view={view} />);
    const retry = await screen.findByRole("button", { name: /Retry|Повторить|Повторити/ }, { timeout: 15_000 });
    expect(screen.getByRole("alert")).toBeInTheDocument();
    fail = false;
    await act(async () => fireEvent.click(retry));
    expect(await screen.findByText("view shown")).toBeInTheDocument();
    expect(fetchModule).toHaveBeenCalledTimes(2);
  });

  it("fetches a module once however often it is preloaded, and a failed preload is asked again later", async () => {
    let calls = 0;
    const ok = lazyView(async () => {
      calls++;
      return () => null;
    });
    let failing = 0;
    const bad = lazyView<object>(async () => {
      failing++;
      throw new Error("offline");
    });
    await preloadLazyViews({ ok, bad } as never);
    await preloadLazyViews({ ok, bad } as never);
    expect(calls).toBe(1);
    expect(failing).toBe(2);
  });
});

describe("idle preload", () => {
  it("without an idle callback waits on a timer, and a cancelled wait never runs", () => {
    vi.useFakeTimers();
    const host = { setTimeout: window.setTimeout.bind(window), clearTimeout: window.clearTimeout.bind(window) };
    const run = vi.fn();
    whenIdle(run, host as never);
    vi.advanceTimersByTime(timerFallbackMs - 1);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);

    const cancelled = vi.fn();
    const cancel = whenIdle(cancelled, host as never);
    cancel();
    vi.advanceTimersByTime(timerFallbackMs * 2);
    expect(cancelled).not.toHaveBeenCalled();
  });

  it("uses the page's own window, which here has no idle callback", () => {
    vi.useFakeTimers();
    expect("requestIdleCallback" in window).toBe(false);
    const run = vi.fn();
    whenIdle(run);
    vi.advanceTimersByTime(timerFallbackMs);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("asks an idle callback for a 4 s timeout where there is one", () => {
    const requestIdleCallback = vi.fn(() => 7);
    const cancelIdleCallback = vi.fn();
    const cancel = whenIdle(() => {}, { requestIdleCallback, cancelIdleCallback, setTimeout: vi.fn(), clearTimeout: vi.fn() } as never);
    expect(requestIdleCallback).toHaveBeenCalledWith(expect.any(Function), { timeout: idleTimeoutMs });
    cancel();
    expect(cancelIdleCallback).toHaveBeenCalledWith(7);
  });
});
