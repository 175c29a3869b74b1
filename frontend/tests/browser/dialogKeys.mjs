// Browser checks of the dialogs by keyboard alone: the focus goes in on opening, Tab and Shift+Tab stay
// inside, nothing behind can be reached or pressed, Escape closes, and the focus goes back to the opener.
export function registerDialogKeyTests(test, { openPage, noProblems, assert }) {
  // Where the focus is: inside the open dialog, or the name of what it is on.
  const focusAt = (page) =>
    page.evaluate(() => {
      const a = document.activeElement;
      const inside = !!a?.closest('[role="dialog"]');
      return { inside, name: (a?.getAttribute("aria-label") || a?.textContent || a?.tagName || "").trim().slice(0, 40) };
    });

  async function roundTheDialog(page, what) {
    await page.getByRole("dialog").waitFor();
    const start = await focusAt(page);
    assert(start.inside, `${what}: the focus stayed on ${start.name} when the dialog opened`);
    for (const key of [...Array(14).fill("Tab"), ...Array(14).fill("Shift+Tab")]) {
      await page.keyboard.press(key);
      const at = await focusAt(page);
      assert(at.inside, `${what}: ${key} took the focus out to ${at.name}`);
    }
    // Nothing behind takes a key or the pointer.
    const behind = await page.evaluate(() => [...document.querySelectorAll(".titlebar, .side-nav, .shell-main, .shell-foot")].every((e) => e.closest("[inert]")));
    assert(behind, `${what}: the page behind is not inert`);
  }

  // Each dialog, opened by the keyboard from its button: how it is reached and what its opener is.
  const dialogs = [
    // Only the sign-in stays open on a press beside its card: that press must leave the focus where it was.
    { what: "sign-in", storage: { mockSignedOut: "1" }, coverKeeps: true, opener: (page) => page.locator(".profile-login") },
    {
      what: "bug report",
      section: "Support",
      opener: (page) => page.locator(".view-frame").getByRole("button", { name: "Report a problem" }).first(),
    },
    { what: "game accounts", section: "Cabinet", opener: (page) => page.getByRole("button", { name: "Add account" }) },
  ];

  test("every dialog by keyboard: the focus inside, Tab kept in, Escape closes, the focus back", async ({ context, baseUrl }) => {
    for (const d of dialogs) {
      const { page, problems } = await openPage(context, baseUrl, "/?w=1200&h=740");
      if (d.storage) {
        await page.evaluate((s) => Object.entries(s).forEach(([k, v]) => localStorage.setItem(k, v)), d.storage);
        await page.reload();
      }
      await page.locator("#client-status").waitFor();
      if (d.section) await page.getByRole("navigation").getByRole("button", { name: d.section, exact: true }).click();
      const opener = d.opener(page);
      await opener.focus();
      await page.keyboard.press("Enter");
      await roundTheDialog(page, d.what);
      if (d.coverKeeps) {
        const before = await page.evaluate(() => document.activeElement?.outerHTML);
        const cover = await page.locator(".overlay").boundingBox();
        await page.mouse.click(cover.x + 8, cover.y + cover.height - 8);
        const after = await page.evaluate(() => document.activeElement?.outerHTML);
        assert(before === after && (await focusAt(page)).inside, `${d.what}: a press on the cover moved the focus to ${after?.slice(0, 60)}`);
      }
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      assert(await opener.evaluate((e) => e === document.activeElement), `${d.what}: the focus did not go back to its opener`);
      assert((await page.locator("[inert]").count()) === 0, `${d.what}: the page stayed inert`);
      if (d.storage) await page.evaluate((s) => Object.keys(s).forEach((k) => localStorage.removeItem(k)), d.storage);
      await noProblems(page, problems);
      await page.close();
    }
  });
}
