// Browser checks of the cabinet, the support section and their dialogs on the development mode's canned answers.
import { join } from "node:path";

export function cabinetSupportTests(test, { openPage, noProblems, assert, output }) {
  const shot = (page, name) => page.screenshot({ path: join(output, `${name}.png`) });

  async function section(context, baseUrl, name) {
    const { page, problems } = await openPage(context, baseUrl);
    await page.getByRole("navigation").getByRole("button", { name, exact: true }).click();
    return { page, problems };
  }

  // The footer's account picker: its list, read with the menu open, of the linked and the saved-only logins.
  async function pickerLogins(page) {
    await page.locator(".account-trigger").click();
    const list = page.getByRole("listbox");
    await list.waitFor();
    const logins = (await list.getByRole("option").allInnerTexts()).map((o) => o.replace(/\s+/g, " ").trim());
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    return logins.join("|");
  }

  // Site answers beyond the development mode's single canned item, installed over its shell: the same monster
  // twice among an item's sources, a stack range among a monster's drops, and the proxy's refusal of a query
  // value over 100 characters.
  async function knowledgeBaseAnswers(page) {
    await page.evaluate(() => {
      const shell = window.__VY_SHELL__;
      const canned = shell.invoke.bind(shell);
      const ok = (data) => ({ status: 200, ok: true, error: null, data });
      const answers = {
        "/api/knowledge-base": ok({
          items: [
            { id: 17, n: "Пепельный клинок", g: "b", ic: "" },
            { id: 18, n: "Пепельный щит", g: "none", ic: "" },
          ],
        }),
        "/api/knowledge-base/mobs": ok({ mobs: [{ id: 301, n: "Орк-разведчик", l: 42 }] }),
        "/api/knowledge-base/item/17": ok({
          item: { n: "Пепельный клинок", g: "b", ic: "" },
          drops: [
            { id: 301, n: "Орк-разведчик", l: 42, chance: 5, place: "Пепельные топи" },
            { id: 302, n: "Пепельный страж", l: 47, chance: 0.05 },
            { id: 301, n: "Орк-разведчик", l: 42, chance: 20, place: "Пепельные топи" },
          ],
          spoils: [],
        }),
        "/api/knowledge-base/mob/301": ok({
          mob: { n: "Орк-разведчик", l: 42, loc: ["Пепельные топи"], hp: 3120, xp: 1840, sp: 160 },
          groups: [
            { items: [{ id: 17, n: "Пепельный клинок", ic: "", chance: 3.06, min: 1, max: 1 }] },
            { items: [{ id: 19, n: "Стрела", ic: "", chance: 17, min: 2, max: 5 }] },
          ],
          spoils: [{ id: 20, n: "Кожа орка", ic: "", chance: 0.5, min: 1, max: 1 }],
        }),
      };
      shell.invoke = async (cmd, args) => {
        if (cmd !== "site_get") return canned(cmd, args);
        if ((args.query ?? []).some(([, v]) => [...v].length > 100)) throw `запрос не разрешён: ${args.path}`;
        return answers[args.path] ?? canned(cmd, args);
      };
    });
  }

  const text = async (locator) => (await locator.innerText()).replace(/\s+/g, " ").trim();

  test("every cabinet pane on canned data, with its actions", async ({ context, baseUrl }) => {
    const { page, problems } = await section(context, baseUrl, "Cabinet");
    const view = page.locator(".cabinet");
    await view.getByText("Teodric", { exact: true }).waitFor();
    assert((await text(view.locator(".cab-coins"))) === "250 VC", "the balance chip is not 250 VC");

    // Accounts: the online character has no SOS; moving the offline one answers in the message line.
    const card = view.locator(".cab-card").filter({ hasText: "testuser" });
    await card.waitFor();
    assert((await card.getByRole("button", { name: "SOS" }).count()) === 1, "not exactly one SOS button");
    const online = await page.evaluate(() => getComputedStyle(document.querySelector(".cab-dot-online")).backgroundColor);
    assert(online === "rgb(72, 214, 180)", `the online dot is ${online}`);
    await card.getByRole("button", { name: "SOS" }).click();
    await card.getByText("Move Hero1 to a town? The character must be offline.").waitFor();
    await card.getByRole("button", { name: "Confirm" }).click();
    await view.getByText("Hero1 was moved to a town").waitFor();
    await card.getByRole("button", { name: "Character services" }).nth(1).click();
    const title = card.getByPlaceholder("Title (up to 16 characters)");
    await title.fill("Лучший из лучших!!");
    assert((await title.inputValue()).length === 16, "the title field took more than 16 characters");
    await card.getByRole("button", { name: "Save title" }).click();
    const saved = view.locator(".action-msg-ok").filter({ hasText: "Title saved" });
    await saved.waitFor();
    const green = await saved.evaluate((e) => getComputedStyle(e).color);
    assert(green === "rgb(72, 214, 180)", `the success line is ${green}`);
    await shot(page, "cabinet-accounts");

    // Bonuses: the code turns to capitals and the reward shows.
    await view.getByRole("tab", { name: "Bonuses" }).click();
    const code = view.getByPlaceholder("Promo code");
    await code.fill("a");
    assert(await view.getByRole("button", { name: "Activate" }).isDisabled(), "Activate is enabled for one character");
    await code.fill("spring26");
    assert((await code.inputValue()) === "SPRING26", "the promo code is not in capitals");
    await view.getByRole("combobox", { name: "No character to receive the reward" }).selectOption("Hero1");
    await view.getByRole("button", { name: "Activate" }).click();
    await view.getByText("Promo code activated: 50 VC").waitFor();
    assert((await code.inputValue()) === "", "the code field was not cleared");
    await view.getByText("WELCOME").waitFor();
    await view.getByText("Warehouse · 1").waitFor();
    await view.getByText("×5").waitFor();
    await shot(page, "cabinet-bonuses");

    // Rankings: a filled board and an empty one.
    await view.getByRole("tab", { name: "Rankings" }).click();
    await view.locator(".rank-table").getByText("Sentinel · 80").waitFor();
    await view.getByRole("tab", { name: "Clans" }).click();
    await view.getByText("Nothing found").waitFor();
    await shot(page, "cabinet-rankings");

    // Support: the tab counts the open ticket; the answered mark shows.
    await view.getByRole("tab", { name: /^Support\s*1$/ }).click();
    const ticket = view.locator(".ticket-row");
    assert((await text(ticket)).includes("#101 Не приходит награда за событие"), "the ticket row is wrong");
    await ticket.getByText("Answered").waitFor();
    await ticket.getByText("In progress").waitFor();
    await shot(page, "cabinet-support");

    // Profile: rows and the copy button's mark.
    await view.getByRole("tab", { name: "Profile" }).click();
    await view.getByText("teodric@example.invalid").last().waitFor();
    await view.getByText("VIP", { exact: true }).waitFor();
    await view.getByText("Invited: 2 · coins earned: 40").waitFor();
    await view.getByRole("button", { name: "Copy" }).click();
    await view.getByRole("button", { name: "Copied" }).waitFor();
    await view.getByRole("button", { name: "Copy" }).waitFor({ timeout: 4000 });
    await shot(page, "cabinet-profile");
    await noProblems(page, problems);
    await page.close();
  });

  test("the knowledge base: search, both sheets, leveling and a refused query", async ({ context, baseUrl }) => {
    const { page, problems } = await section(context, baseUrl, "Support");
    await knowledgeBaseAnswers(page);
    await page.getByRole("tab", { name: "Knowledge base" }).click();
    const search = page.getByRole("searchbox", { name: /Item or monster/ });
    assert(await search.evaluate((e) => e === document.activeElement), "the search field has no focus");
    await page.getByText("Where to level").waitFor();
    await search.fill("к");
    await page.getByText("Chat commands").waitFor();

    await search.fill("клинок");
    const items = page.locator(".kb-section").filter({ hasText: "Items" });
    await items.getByText("Пепельный клинок").waitFor();
    // Grade "none" has no meta; grade b shows in capitals.
    assert((await text(items.locator(".kb-row").first())).endsWith("B"), "the grade is not shown in capitals");
    assert((await text(items.locator(".kb-row").nth(1))) === "Пепельный щит", "a grade of none was shown");
    await shot(page, "kb-search");

    await items.getByText("Пепельный клинок").click();
    const drops = page.locator(".kb-section").filter({ hasText: "Dropped by" });
    await drops.getByText("20%").waitFor();
    assert((await drops.getByText("Орк-разведчик").count()) === 1, "the same monster is listed twice");
    await drops.getByText("0.050%").waitFor();
    await page.getByText("Grade B").waitFor();
    await page.getByText("Not spoiled from anyone").waitFor();
    await shot(page, "kb-item-sheet");

    await drops.getByText("Орк-разведчик").click();
    await page.getByText("HP 3,120  XP 1,840  SP 160").waitFor();
    const loot = page.locator(".kb-section").filter({ hasText: "Drop" }).first();
    const rows = await loot.locator(".kb-row").allInnerTexts();
    assert(rows.map((r) => r.replace(/\s+/g, " ").trim()).join("|") === "Стрела ×2–5 17%|Пепельный клинок 3.1%", `drops: ${rows}`);
    await page.getByText("0.50%").waitFor();
    await shot(page, "kb-mob-sheet");

    await page.getByRole("button", { name: "Back" }).click();
    assert((await search.inputValue()) === "клинок", "the query was lost on the way back");
    await items.getByText("Пепельный клинок").waitFor();

    await search.fill("x".repeat(101));
    await page.getByText("The site is unavailable right now. Try again later.").waitFor();

    await search.fill("");
    await page.getByText("Where to level").click();
    const level = page.getByRole("spinbutton");
    assert((await level.inputValue()) === "20", "the level does not start at 20");
    await level.fill("90");
    // The typed text stands while the field has the focus; leaving it shows the stored, limited level.
    assert((await level.inputValue()) === "90", "the typed level was rewritten while typing");
    await level.blur();
    assert((await level.inputValue()) === "85", "the level is not limited to 85");
    await page.getByText("Пепельные топи").waitFor();
    assert((await page.evaluate(() => localStorage.getItem("vy.kb.level.v1"))) === "85", "the level was not stored");
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByText("Chat commands").click();
    await page.getByText(".acp").waitFor();
    await shot(page, "kb-commands");
    await noProblems(page, problems);
    await page.close();
  });

  test("the game account dialog creates, links, saves and forgets, and the footer's picker follows", async ({ context, baseUrl }) => {
    const { page, problems } = await section(context, baseUrl, "Cabinet");
    const before = await pickerLogins(page);
    assert(!/newhero|oldhero|twink7/.test(before), `the picker already lists: ${before}`);
    await page.getByRole("button", { name: "Add account" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("testuser").waitFor();
    const login = dialog.getByPlaceholder("Login");
    const password = dialog.getByPlaceholder("Password");

    await dialog.getByRole("button", { name: "Create new" }).click();
    // The two fields of the form stand alike: one font, one height.
    const look = (field) => field.evaluate((e) => ({ font: getComputedStyle(e).fontFamily, height: e.getBoundingClientRect().height }));
    const [loginLook, passwordLook] = [await look(login), await look(password)];
    assert(JSON.stringify(loginLook) === JSON.stringify(passwordLook), `login ${JSON.stringify(loginLook)}, password ${JSON.stringify(passwordLook)}`);
    await login.fill("  newhero ");
    await password.fill("secret1");
    await dialog.getByRole("button", { name: "Create", exact: true }).click();
    await dialog.locator(".ga-account").filter({ hasText: "newhero" }).waitFor();

    await dialog.getByRole("button", { name: "Link an existing one" }).click();
    await login.fill("testuser");
    await password.fill("x");
    await dialog.getByRole("button", { name: "Link", exact: true }).click();
    await dialog.getByText("Аккаунт уже привязан / Account already linked").waitFor();
    await login.fill("oldhero");
    await dialog.getByRole("button", { name: "Link", exact: true }).click();
    await dialog.locator(".ga-account").filter({ hasText: "oldhero" }).waitFor();

    // A password change from one character on, its result under its row.
    const row = dialog.locator(".ga-account").filter({ hasText: "newhero" });
    await row.getByRole("button", { name: "Password" }).click();
    await row.getByPlaceholder("New password", { exact: true }).fill("z");
    await row.getByRole("button", { name: "Save" }).click();
    await row.getByText("Password changed").waitFor();

    await dialog.getByRole("button", { name: "Link an existing one" }).click();
    await login.fill("Twink7");
    await password.fill("pw");
    await dialog.getByRole("button", { name: "Save the password on this PC" }).click();
    await dialog.getByText("Password saved in Windows: twink7").waitFor();
    await dialog.locator(".ga-chip").filter({ hasText: "twink7" }).waitFor();
    await shot(page, "game-account-dialog");
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });

    // Closing the dialog reloads only the overview: the saved-only login is there because "accounts" was heard.
    const after = await pickerLogins(page);
    for (const l of ["newhero", "oldhero", "twink7"]) assert(after.includes(l), `the picker lacks ${l}: ${after}`);

    await page.getByRole("button", { name: "Add account" }).click();
    await dialog.locator(".ga-chip").filter({ hasText: "twink7" }).waitFor();
    await dialog.getByRole("button", { name: "Forget" }).click();
    await dialog.locator(".ga-chip").waitFor({ state: "detached" });
    await dialog.getByRole("button", { name: "Close" }).click();
    const forgotten = await pickerLogins(page);
    assert(!forgotten.includes("twink7") && forgotten.includes("newhero"), `after forgetting: ${forgotten}`);
    await noProblems(page, problems);
    await page.close();
  });

  test("the bug report's limits, its six-file cut and a sent report", async ({ context, baseUrl }) => {
    const { page, problems } = await section(context, baseUrl, "Support");
    await page.getByRole("button", { name: "Report a problem" }).first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Report a problem").waitFor();
    const send = dialog.getByRole("button", { name: "Send" });
    await dialog.getByPlaceholder("What you did").fill("The launcher closes when I press Play");
    await dialog.getByPlaceholder("Briefly, what happened").fill("ab");
    assert(await send.isDisabled(), "Send is enabled with a subject of two letters");
    await dialog.getByPlaceholder("Briefly, what happened").fill("abc");
    assert(await send.isEnabled(), "Send is disabled with a subject of three letters");
    await dialog.getByPlaceholder("What you did").fill("  abcd  ");
    assert(await send.isDisabled(), "Send is enabled with a description of four characters");
    await dialog.getByPlaceholder("What you did").fill("The launcher closes when I press Play");

    await dialog.getByRole("button", { name: "Attach a file" }).click();
    await dialog.getByText("ui.webp").waitFor();
    assert((await dialog.locator(".bug-file").count()) === 6, "not six files listed");
    assert((await dialog.getByText("extra-1.gif").count()) === 0, "a seventh file was listed");
    assert(await dialog.getByRole("button", { name: "Attach a file" }).isDisabled(), "adding stays possible with six files");
    await dialog.getByText("settings.json").waitFor();
    await shot(page, "bug-report-files");
    await dialog.getByRole("button", { name: "× crash-2.jpg" }).click();
    assert(await dialog.getByRole("button", { name: "Attach a file" }).isEnabled(), "adding is not possible with five files");

    await dialog.getByRole("combobox", { name: "Category", exact: true }).selectOption("ACCOUNT");
    assert((await dialog.getByRole("combobox", { name: "Subcategory" }).inputValue()) === "acc_login", "the subcategory did not follow");
    await page.evaluate(() => {
      const shell = window.__VY_SHELL__;
      const invoke = shell.invoke.bind(shell);
      shell.invoke = (cmd, args) => {
        if (cmd === "submit_bug_report") window.__sentReport = args;
        return invoke(cmd, args);
      };
    });
    await send.click();
    await dialog.getByText("Ticket sent #4242.").waitFor();
    // What went to the back end: the ids, the trimmed texts and the five files left, in list order.
    const sent = await page.evaluate(() => window.__sentReport);
    const expected = {
      category: "ACCOUNT",
      subcategory: "acc_login",
      title: "abc",
      description: "The launcher closes when I press Play",
      files: ["/home/dev/Pictures/crash-1.png", "/home/dev/logs/launcher.log", "/home/dev/logs/game.txt", "C:\\Users\\dev\\Desktop\\settings.json", "/home/dev/Pictures/ui.webp"],
    };
    for (const [key, value] of Object.entries(expected))
      assert(JSON.stringify(sent?.[key]) === JSON.stringify(value), `the report's ${key} went as ${JSON.stringify(sent?.[key])}`);
    await shot(page, "bug-report-sent");
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
    await noProblems(page, problems);
    await page.close();
  });
}
