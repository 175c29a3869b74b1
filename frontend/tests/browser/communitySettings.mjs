// Browser checks of the community and settings sections, reached through the side navigation.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";

export function registerCommunitySettingsTests({ test, openPage, noProblems, assert, output }) {
  const nav = (page, name) => page.getByRole("navigation").getByRole("button", { name, exact: true }).click();
  const shot = async (page, name) => {
    await mkdir(output, { recursive: true });
    await page.screenshot({ path: join(output, name) });
  };

  test("the boss tracker: tabs, search and favourites, which survive a reload", async ({ context, baseUrl }) => {
    const { page, problems } = await openPage(context, baseUrl);
    await nav(page, "Community");
    await page.getByRole("tab", { name: "Bosses", exact: true }).click();
    const tracker = page.locator(".boss-tracker");
    // Nothing starred yet: the tracker opens on the epic bosses.
    await tracker.getByRole("tab", { name: "Epics" }).and(page.locator('[aria-selected="true"]')).waitFor();
    await tracker.locator(".boss-row", { hasText: "Моровой Змей" }).waitFor();
    assert((await tracker.locator(".boss-row", { hasText: "Хозяйка Теней" }).count()) === 0, "a raid boss shows among the epics");

    await tracker.getByRole("tab", { name: /^All/ }).click();
    await tracker.locator(".boss-row", { hasText: "Хозяйка Теней" }).getByRole("button", { name: "Add to favourites" }).click();
    await tracker.getByRole("tab", { name: /Favourites\s*1/ }).waitFor();
    const windowColour = await tracker.locator(".boss-status-window").first().evaluate((e) => getComputedStyle(e).color);
    assert(windowColour === "rgb(251, 191, 36)", `the open window is drawn in ${windowColour}`);

    // A place finds its boss whatever the tab; a tab choice clears the search.
    const search = tracker.getByRole("searchbox", { name: "Search bosses…" });
    await search.fill("ПЕПЕЛЬНЫЕ");
    await tracker.locator(".boss-row").first().waitFor();
    const found = await tracker.locator(".boss-row .boss-name").allTextContents();
    assert(JSON.stringify(found) === '["Моровой Змей"]', `search by place found ${found}`);
    // A boss without live data waits behind the toggle.
    await search.fill("северный");
    await tracker.getByRole("button", { name: "Show bosses without data · 1" }).click();
    await tracker.locator(".boss-row", { hasText: "Каменный Вепрь" }).waitFor();
    await tracker.getByRole("tab", { name: "Epics" }).click();
    assert((await search.inputValue()) === "", "choosing a tab kept the search text");


    await page.reload();
    await nav(page, "Community");
    await page.getByRole("tab", { name: "Bosses", exact: true }).click();
    // The starred boss is kept: the tracker now starts on the favourites with that one row.
    await tracker.getByRole("tab", { name: /Favourites\s*1/ }).and(page.locator('[aria-selected="true"]')).waitFor();
    await tracker.locator(".boss-row", { hasText: "Хозяйка Теней" }).waitFor();
    assert((await tracker.locator(".boss-row").count()) === 1, "the favourites tab shows more than the starred boss");
    const star = await tracker.locator(".boss-star.on svg").evaluate((e) => getComputedStyle(e).fill);
    assert(star === "rgb(169, 216, 255)", `the favourite's star is filled with ${star}`);
    await shot(page, "community-bosses.png");

    await page.getByRole("tab", { name: "Discord", exact: true }).click();
    await page.locator(".discord-members", { hasText: "4 members · 1 online" }).waitFor();
    const border = await page.locator(".discord-join").evaluate((e) => getComputedStyle(e).borderTopColor);
    assert(border === "rgb(88, 101, 242)", `the join block's border is ${border}`);
    await shot(page, "community-discord.png");
    await noProblems(page, problems);
    await page.close();
  });

  test("the community section follows the remote tabs", async ({ context, baseUrl }) => {
    const { page, problems } = await openPage(context, baseUrl);
    await page.evaluate(() => localStorage.setItem("mockRemoteConfig", JSON.stringify({ tabs: { discord: false } })));
    await page.reload();
    await nav(page, "Community");
    await page.locator(".boss-tracker").waitFor();
    assert((await page.getByRole("tab", { name: "Discord", exact: true }).count()) === 0, "the Discord tab shows although it is off");
    await noProblems(page, problems);
    await page.close();
  });

  test("the settings rows follow the remote flags and the launcher's data", async ({ context, baseUrl }) => {
    const { page, problems } = await openPage(context, baseUrl);
    await nav(page, "Settings");
    const view = page.locator(".settings-view");
    await view.getByText("Launcher version: 0.13.0").waitFor();
    await view.getByText("Disk: 451.7 GB free of 931.3 GB").waitFor();
    await view.getByText("This PC's key is kept in TPM 2.0 and cannot be copied to another computer (INTC)").waitFor();
    await view.getByRole("button", { name: "Verify PC" }).waitFor();
    await view.getByRole("checkbox", { name: "Discord status" }).waitFor();
    await view.getByRole("slider").waitFor();
    assert((await view.getByRole("spinbutton").inputValue()) === "6", "the concurrency field does not show the configuration");
    const heading = await view.locator(".view-header-title").evaluate((e) => getComputedStyle(e).textTransform);
    assert(heading === "uppercase", `the heading is not in capitals: ${heading}`);
    await shot(page, "settings.png");

    // Presence switched off remotely: its row goes.
    await page.evaluate(() => localStorage.setItem("mockRemoteConfig", JSON.stringify({ discord: { presence: false } })));
    await page.reload();
    await nav(page, "Settings");
    await view.getByText("Launcher version: 0.13.0").waitFor();
    await view.getByRole("checkbox", { name: "Game notifications" }).waitFor();
    assert((await view.getByRole("checkbox", { name: "Discord status" }).count()) === 0, "the presence row shows although presence is off");
    await noProblems(page, problems);
    await page.close();
  });
}
