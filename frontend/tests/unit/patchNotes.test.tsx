import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PatchNote } from "../../src/bridge/records";
import { usePatchNotes, type PatchNotesFeed } from "../../src/site/patchNotes";
import { installFakeShell, settle } from "./fakeShell";

const note = (day: string, title: string): PatchNote => ({ day, category: "GAMESERVER", title, body: null });

function Feed({ lang, onNew, onFeed }: { lang: string; onNew: (t: string) => void; onFeed: (f: PatchNotesFeed) => void }) {
  onFeed(usePatchNotes(lang, onNew));
  return null;
}

afterEach(() => vi.useRealTimers());

describe("usePatchNotes", () => {
  it("announces a note only once something was seen, and starts afresh for a new language", async () => {
    vi.useFakeTimers();
    let answer: PatchNote[] | Error = [note("2026-07-17", "A"), note("2026-07-16", "B")];
    const shell = installFakeShell({ patch_notes: () => answer });
    const onNew = vi.fn();
    let feed: PatchNotesFeed = { items: null, failed: false };
    const tick = async () => {
      await act(async () => {
        vi.advanceTimersByTime(60_000);
        await settle();
      });
    };
    const view = render(<Feed lang="ru" onNew={onNew} onFeed={(f) => (feed = f)} />);
    expect(feed.items).toBeNull();
    await act(settle);
    expect(onNew).not.toHaveBeenCalled();
    expect(feed.items).toHaveLength(2);

    answer = [note("2026-07-18", "C"), note("2026-07-18", "D"), ...answer];
    await tick();
    expect(onNew.mock.calls).toEqual([["C"]]);

    answer = new Error("patch-notes HTTP 503 Service Unavailable");
    await tick();
    expect(feed).toMatchObject({ failed: true });
    expect(feed.items).toHaveLength(4);

    // A retitled note counts as new.
    answer = [note("2026-07-18", "C (fixed)"), note("2026-07-18", "D")];
    await tick();
    expect(onNew.mock.calls).toEqual([["C"], ["C (fixed)"]]);
    expect(feed.failed).toBe(false);

    answer = [note("2026-07-19", "E"), note("2026-07-18", "D")];
    view.rerender(<Feed lang="en" onNew={onNew} onFeed={(f) => (feed = f)} />);
    await act(settle);
    expect(onNew).toHaveBeenCalledTimes(2);
    expect(shell.callsOf("patch_notes").at(-1)).toEqual({ lang: "en" });
  });
});
