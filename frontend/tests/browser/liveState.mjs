// Browser checks of the live launcher state on the canned answers: start-up to ready, play, the PC
// verification toast and the sign-in overlay.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";

export function registerLiveStateTests(test, { openPage, noProblems, assert, output }) {
  const title = (page) => page.locator(".client-status-title");

  test("start-up ends ready; Play starts the game and the footer says it runs", async ({ context, baseUrl }) => {
    const { page, problems } = await openPage(context, baseUrl);
    await title(page).filter({ hasText: "Ready to play" }).waitFor();
    const play = page.locator(".play-btn");
    assert((await play.textContent()).includes("Play"), "the main button is not Play");
    await play.click();
    // The canned play answers after 1.2 s: the launching state shows first, the button disabled.
    await title(page).filter({ hasText: "Starting the game…" }).waitFor();
    assert(await play.isDisabled(), "the main button stays enabled while launching");
    await title(page).filter({ hasText: "The game is running" }).waitFor();
    await page.locator(".toast").filter({ hasText: "Game started" }).waitFor();
    await mkdir(output, { recursive: true });
    await page.screenshot({ path: join(output, "launcher-playing.png") });
    await noProblems(page, problems);
    await page.close();
  });

  test("the PC verification runs at start for a signed-in player and ends in a toast", async ({ context, baseUrl }) => {
    const { page, problems } = await openPage(context, baseUrl);
    const toast = page.locator(".toast.type-success").filter({ hasText: "PC verified" });
    await toast.waitFor();
    const look = await toast.evaluate((el) => {
      const s = getComputedStyle(el);
      const stack = el.closest(".toast-stack").getBoundingClientRect();
      const shell = document.querySelector(".shell").getBoundingClientRect();
      return { bg: s.backgroundColor, size: s.fontSize, top: stack.top - shell.top, right: shell.right - stack.right };
    });
    assert(look.bg === "rgba(10, 16, 34, 0.97)", `toast background ${look.bg}`);
    assert(look.size === "12px", `toast text ${look.size}`);
    assert(look.top === 60 && look.right === 20, `toast place ${JSON.stringify(look)}`);
    // Its lifetime ends by itself.
    await toast.waitFor({ state: "detached", timeout: 8000 });
    await noProblems(page, problems);
    await page.close();
  });

  test("signing in shows the code in its overlay; cancel closes it", async ({ context, baseUrl }) => {
    const { page, problems } = await openPage(context, baseUrl);
    await page.evaluate(() => localStorage.setItem("mockSignedOut", "1"));
    await page.reload();
    await title(page).filter({ hasText: "Ready to play" }).waitFor();
    await page.locator(".profile-login").click();
    const dialog = page.getByRole("dialog", { name: "Confirm sign-in" });
    await dialog.waitFor();
    const code = await dialog.locator(".login-code").textContent();
    assert(code === "VY7-K2QD", `code ${code}`);
    assert((await dialog.textContent()).includes("Waiting for confirmation…"), "no waiting line");
    const look = await dialog.evaluate((el) => ({
      bg: getComputedStyle(el.parentElement).backgroundColor,
      card: el.getBoundingClientRect().width,
      mono: getComputedStyle(el.querySelector(".login-code")).fontFamily,
    }));
    assert(look.bg === "rgba(0, 0, 0, 0.6)", `backdrop ${look.bg}`);
    assert(look.card === 420, `card width ${look.card}`);
    assert(look.mono.includes("monospace"), `code font ${look.mono}`);
    await mkdir(output, { recursive: true });
    await page.screenshot({ path: join(output, "launcher-sign-in.png") });
    // A click beside the card does nothing; the cancel button closes it.
    await page.mouse.click(30, 400);
    assert(await dialog.isVisible(), "a click outside closed the sign-in");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.evaluate(() => localStorage.removeItem("mockSignedOut"));
    await noProblems(page, problems);
    await page.close();
  });
}
