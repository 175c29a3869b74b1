// The page's browser suite: the production build in headless Chromium, in the browser development mode.
// The build is frontend/dist, or the folder in VY_PAGE_DIR; the suite names it first.
// Prints "N passed, N failed" last and exits non-zero when any check fails.
import { chromium } from "playwright-core";
import { mkdtemp, mkdir, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { registerLiveStateTests } from "./liveState.mjs";
import { startStaticServer } from "./staticServer.mjs";
import { cabinetSupportTests } from "./cabinetSupport.mjs";
import { registerCommunitySettingsTests } from "./communitySettings.mjs";
import { registerDialogKeyTests } from "./dialogKeys.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, "..", "..");
const dist = process.env.VY_PAGE_DIR ? resolve(process.env.VY_PAGE_DIR) : join(frontend, "dist");
const output = join(frontend, "test-output");
const chromiumPath = process.env.CHROMIUM_PATH || "/usr/bin/chromium";

const tests = [];
const test = (name, run) => tests.push({ name, run });

function assert(cond, message) {
  if (!cond) throw new Error(message);
}

async function listFiles(dir, prefix = "") {
  const out = [];
  for (const e of await readdir(dir, { withFileTypes: true })) {
    const rel = `${prefix}/${e.name}`;
    if (e.isDirectory()) out.push(...(await listFiles(join(dir, e.name), rel)));
    else out.push(rel);
  }
  return out.sort();
}

// One fresh page per test, with its failures collected: script errors, refused policy, missing files.
async function openPage(context, baseUrl, path = "/") {
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() !== "error") return;
    const where = m.location()?.url ?? "";
    // Chromium asks for /favicon.ico on its own, whenever it gets to it; the page names no icon, and a request
    // the page itself made for it still fails below as an HTTP 404.
    if (where === `${baseUrl}/favicon.ico`) return;
    problems.push(`console: ${m.text()}${where ? ` (${where})` : ""}`);
  });
  page.on("response", (r) => {
    if (r.status() >= 400) problems.push(`HTTP ${r.status()} ${r.url()}`);
  });
  await page.addInitScript(() => {
    window.__policyViolations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  await page.goto(baseUrl + path);
  return { page, problems };
}

async function noProblems(page, problems) {
  const violations = await page.evaluate(() => window.__policyViolations);
  const all = [...problems, ...violations.map((v) => `policy: ${v}`)];
  assert(all.length === 0, all.join("\n"));
}

// Which files the build makes is the bundler's affair; the C++ suite checks that the program carries every
// one and every file the page names. Here: the shell's root page and the rules the built names keep.
test("the build's file names follow the page's rules", async () => {
  const files = await listFiles(dist);
  assert(files.includes("/index.html"), "no /index.html, the page the shell opens");
  // A content hash in every built name, so that no copy of an older build is ever taken for a newer one.
  const unhashed = files.filter((f) => f.startsWith("/assets/") && !/^\/assets\/[^/]+-[A-Za-z0-9_-]{8}\.[a-z0-9]+$/.test(f));
  assert(unhashed.length === 0, `built names without their hash: ${unhashed.join(", ")}`);
  const styles = files.filter((f) => f.endsWith(".css"));
  assert(styles.length === 1 && /^\/assets\/index-/.test(styles[0]), `not one stylesheet for the page: ${styles.join(", ")}`);
  const notWebp = files.filter((f) => /\.(png|jpe?g|gif|svg|avif|bmp|ico)$/i.test(f));
  assert(notWebp.length === 0, `pictures that are not WebP: ${notWebp.join(", ")}`);
  // The lazily loaded views and dialogs, the demo panel and the development mocks come as chunks of their own.
  for (const name of ["Community", "Support", "Cabinet", "SettingsTab", "BugReport", "GameAccount", "DemoPanel", "dev-mock"]) {
    const chunks = files.filter((f) => new RegExp(`^/assets/${name}-[A-Za-z0-9_-]{8}\\.js$`).test(f));
    assert(chunks.length === 1, `not one chunk for ${name}: ${chunks.join(", ")}`);
  }
});

test("the page boots in the browser development mode under the page's policy", async ({ context, baseUrl }) => {
  const { page, problems } = await openPage(context, baseUrl);
  await page.locator(".zbt-badge").waitFor();
  assert((await page.evaluate(() => window.__IS_BROWSER_DEV__)) === true, "__IS_BROWSER_DEV__ is not set");
  // The root page itself: nothing moves before the page has read the preference and the window state.
  const root = await (await fetch(baseUrl + "/index.html")).text();
  assert(/<html lang="ru" data-motion="off" data-ambient="paused">/.test(root), "the root page's attributes changed");
  const html = page.locator("html");
  assert((await html.getAttribute("data-motion")) === "full", "the motion preference was not applied");
  const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert(bg === "rgb(7, 13, 24)", `body background is ${bg}`);
  const faces = await page.evaluate(async () => (await document.fonts.load('16px "Alegreya Variable"', "Луна ёж")).length);
  assert(faces > 0, "the embedded Cyrillic font did not load");
  await noProblems(page, problems);
  await page.close();
});

test("the language follows the site's answer, switches, and the choice survives a reload", async ({ context, baseUrl }) => {
  const { page, problems } = await openPage(context, baseUrl);
  const heading = page.locator("h1.hero-title");
  // Nothing stored and an English browser: the canned locale answer is null, so the page stays English.
  await heading.filter({ hasText: "The moon has risen" }).waitFor();
  assert((await page.evaluate(() => localStorage.getItem("vellmora_launcher_lang"))) === null, "a language was stored unasked");

  await page.getByRole("button", { name: "RU" }).click();
  await heading.filter({ hasText: "Луна взошла" }).waitFor();
  assert((await page.evaluate(() => localStorage.getItem("vellmora_launcher_lang"))) === "ru", "the choice was not stored");
  assert((await page.getByRole("button", { name: "RU" }).getAttribute("aria-pressed")) === "true", "RU is not marked active");

  await page.reload();
  await heading.filter({ hasText: "Луна взошла" }).waitFor();
  await page.getByRole("button", { name: "UA" }).click();
  await heading.filter({ hasText: "Місяць зійшов" }).waitFor();
  await page.locator(".nav-item").filter({ hasText: "Оновлення" }).waitFor();
  await mkdir(output, { recursive: true });
  await page.screenshot({ path: join(output, "launcher-browser-dev.png") });
  await noProblems(page, problems);
  await page.close();
});

test("reload and developer-tool keys do nothing", async ({ context, baseUrl }) => {
  const { page, problems } = await openPage(context, baseUrl);
  await page.locator("#client-status").waitFor();
  let navigations = 0;
  page.on("framenavigated", (f) => f === page.mainFrame() && navigations++);
  await page.evaluate(() => {
    window.__seen = [];
    window.addEventListener("keydown", (e) => window.__seen.push(e.key));
  });
  for (const key of ["F5", "Control+r", "Control+Shift+R", "F12"]) await page.keyboard.press(key);
  await page.keyboard.press("Escape");
  // The Escape reached the page, the guarded keys before it did not.
  const seen = await page.evaluate(() => window.__seen.filter((k) => k !== "Control" && k !== "Shift"));
  assert(JSON.stringify(seen) === '["Escape"]', `keys reached the page: ${seen}`);
  assert(navigations === 0, "the page navigated");
  await noProblems(page, problems);
  await page.close();
});

const sizes = [
  [1200, 740],
  [1100, 700],
];

async function sizedPage(context, baseUrl, w, h, query = "") {
  const opened = await openPage(context, baseUrl, `/?w=${w}&h=${h}${query}`);
  await opened.page.setViewportSize({ width: w, height: h });
  await opened.page.locator("#client-status").waitFor();
  return opened;
}

test("the stylesheet's tokens reach the page: colours, fonts and the grid", async ({ context, baseUrl }) => {
  const { page, problems } = await sizedPage(context, baseUrl, 1200, 740);
  const look = await page.evaluate(() => {
    const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    return {
      ink: css("body", "color"),
      font: css("body", "fontFamily"),
      accent: getComputedStyle(document.documentElement).getPropertyValue("--accent").trim(),
      titlebar: css(".titlebar", "backgroundColor"),
      titlebarHeight: document.querySelector(".titlebar").getBoundingClientRect().height,
      footerHeight: document.querySelector(".status-footer").getBoundingClientRect().height,
      navWidth: document.querySelector(".side-nav").getBoundingClientRect().width,
      mono: css(".lang-code", "fontFamily"),
      heroSize: parseFloat(css(".hero-title", "fontSize")),
      playHeight: document.querySelector(".play-btn").getBoundingClientRect().height,
      stage: (() => {
        const s = document.querySelector(".scene-stage").getBoundingClientRect();
        const b = document.querySelector(".scene").getBoundingClientRect();
        return { w: s.width, h: s.height, left: s.left - b.left, bw: b.width, bh: b.height };
      })(),
    };
  });
  assert(look.ink === "rgb(237, 242, 248)", `text colour ${look.ink}`);
  assert(look.font.startsWith('"Alegreya Variable"'), `body font ${look.font}`);
  assert(look.mono.startsWith("\"Cascadia Mono\"") || look.mono.startsWith("Cascadia Mono"), `monospace ${look.mono}`);
  assert(look.accent === "#a9d8ff", `accent ${look.accent}`);
  assert(look.titlebar === "rgb(5, 9, 19)", `title bar ${look.titlebar}`);
  assert(look.titlebarHeight === 48 && look.footerHeight === 148, `rows ${look.titlebarHeight} / ${look.footerHeight}`);
  assert(look.navWidth === 176, `navigation column ${look.navWidth}`);
  assert(look.playHeight === 58, `play button ${look.playHeight}`);
  // 1200 x 740: 4.2cqw = 50.4 px and 6.6cqh = 48.84 px
  assert(Math.abs(look.heroSize - 48.84) < 0.05, `hero size ${look.heroSize}`);
  const st = look.stage;
  const want = Math.max(st.bw * 1.04, st.bh * 0.78 * 2.3202);
  assert(Math.abs(st.w - want) < 1 && Math.abs(st.h - want / 2.3202) < 1, `stage ${JSON.stringify(st)}`);
  assert(Math.abs(st.left - (st.bw - want) * 0.85) < 1, `stage left ${st.left}`);
  await noProblems(page, problems);
  await page.close();
});

test("every section switch, at both window sizes", async ({ context, baseUrl }) => {
  await mkdir(output, { recursive: true });
  for (const [w, h] of sizes) {
    const { page, problems } = await sizedPage(context, baseUrl, w, h);
    const order = ["updates", "community", "support", "cabinet", "settings", "home", "cabinet", "updates"];
    for (const id of order) {
      await page.locator(`.nav-item[data-section="${id}"]`).click();
      const current = await page.locator('.nav-item[aria-current="page"]').getAttribute("data-section");
      assert(current === id, `${id}: the navigation marks ${current}`);
      if (id === "home") await page.locator(".home h1.hero-title").waitFor();
      else await page.locator(`.section-box[data-view="${id}"] .view-frame`).waitFor();
      const ambient = await page.locator("html").getAttribute("data-ambient");
      const dim = await page.locator(".scene-dim").getAttribute("class");
      assert((id === "home") === !dim.includes("scene-dim-on"), `${id}: scene dim ${dim}`);
      if (id !== "home") assert(ambient === "paused", `${id}: the scene runs behind a section`);
      await page.screenshot({ path: join(output, `section-${id}-${w}x${h}.png`) });
    }
    // The home view's "all changes" goes to the updates section.
    await page.locator(".nav-item[data-section='home']").click();
    await page.locator(".home-all").click();
    await page.locator('.section-box[data-view="updates"]').waitFor();
    // The updates view starts at "All" and filters by category; a body's markup shows as text.
    const tabs = page.getByRole("tab");
    assert((await tabs.first().getAttribute("aria-selected")) === "true", "the updates view does not start at All");
    const areas = (await tabs.allTextContents()).map((x) => x.trim());
    assert(areas.join("|") === "All|Server|Client|Website|Launcher", `the updates tabs read ${areas.join("|")}`);
    const all = await page.locator(".news-row").count();
    await tabs.nth(4).click();
    const launcher = await page.locator(".news-row").count();
    assert(all === 9 && launcher === 1, `rows: all ${all}, launcher ${launcher}`);
    await noProblems(page, problems);
    await page.close();
  }
});

// What the home and the navigation must show whole in every language at the smallest, the first and a
// larger window: the title in two lines, the link row above the footer, every label uncut, badge and all.
async function homeFit(page) {
  return page.evaluate(() => {
    const title = document.querySelector(".hero-title");
    const lines = Math.round(title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight));
    const links = document.querySelector(".home-links").getBoundingClientRect();
    const foot = document.querySelector(".shell-foot").getBoundingClientRect();
    const cut = [...document.querySelectorAll(".nav-item")].filter((n) => {
      const label = n.querySelector(".nav-item-label");
      const badge = n.querySelector(".nav-item-badge")?.getBoundingClientRect();
      const r = label.getBoundingClientRect();
      return label.scrollWidth > label.clientWidth || (badge && (badge.right > r.left && badge.left < r.right));
    });
    return {
      lines,
      linksAbove: links.bottom <= foot.top,
      cut: cut.map((n) => n.textContent),
      badge: !!document.querySelector(".nav-item-badge"),
    };
  });
}

test("the home and the navigation stand whole in every language and window size", async ({ context, baseUrl }) => {
  await mkdir(output, { recursive: true });
  for (const lang of ["ru", "en", "uk"]) {
    for (const [w, h] of [[1100, 700], [1200, 740], [1280, 800]]) {
      const { page, problems } = await openPage(context, baseUrl);
      // A favourite boss that is alive puts the badge on the community item.
      await page.evaluate((l) => {
        localStorage.setItem("vellmora_launcher_lang", l);
        localStorage.setItem("vy.bosses.favorites.v1", JSON.stringify(["Моровой Змей"]));
      }, lang);
      await page.setViewportSize({ width: w, height: h });
      await page.goto(`${baseUrl}/?w=${w}&h=${h}`);
      await page.locator(".nav-item-badge").waitFor();
      await page.locator(".home-note").first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      const fit = await homeFit(page);
      const where = `${lang} ${w}x${h}`;
      assert(fit.lines === 2, `${where}: the title takes ${fit.lines} lines`);
      assert(fit.linksAbove, `${where}: the link row runs under the footer`);
      assert(fit.cut.length === 0, `${where}: cut labels ${fit.cut.join(", ")}`);
      if (lang === "en" && w !== 1200) await page.screenshot({ path: join(output, `home-en-${w}x${h}.png`) });
      await noProblems(page, problems);
      await page.close();
    }
  }
});

// English title and main button of every demo state.
const demoExpect = {
  init: ["Preparing…", "Play"],
  notInstalled: ["The game is not installed", "Install"],
  checking: ["Checking files", "Play"],
  checkingUnknown: ["Checking files", "Play"],
  downloading: ["Downloading update", "Play"],
  downloadingUnknown: ["Downloading update", "Play"],
  downloadPaused: ["Downloading update", "Play"],
  installingCopy: ["Installing update", "Play"],
  installingFinalize: ["Installing update", "Play"],
  selfUpdating: ["Installing update", "Play"],
  outdated: ["Update available", "Update"],
  ready: ["Ready to play", "Play"],
  readyUpdated: ["Update installed", "Play"],
  readyServerOffline: ["Ready to play", "Play"],
  launching: ["Starting the game…", "Starting…"],
  playing: ["The game is running", "Play"],
  playingFull: ["The game is running", "Play"],
  errorNetwork: ["No connection", "Retry"],
  errorFiles: ["Files are damaged", "Repair"],
  errorLaunch: ["The game did not start", "Retry"],
  errorUpdate: ["Update failed", "Retry"],
  sacBlocked: ["Windows blocks the game", "Turn off"],
  localClient: ["Ready to play", "Play"],
};

// The main button's star crowns its top edge and stays clear of the label's em box; the label is not cut.
async function playLabelClear(page) {
  return page.evaluate(() => {
    const star = document.querySelector(".play-btn-star").getBoundingClientRect();
    const text = document.querySelector(".play-text");
    const box = text.getBoundingClientRect();
    const em = parseFloat(getComputedStyle(text).fontSize);
    const clear = star.bottom <= box.top + box.height / 2 - em / 2 && text.scrollWidth <= text.clientWidth;
    return clear || `star ${star.top}..${star.bottom}, label ${box.top}..${box.bottom} (${em}px), width ${text.scrollWidth}/${text.clientWidth}`;
  });
}

test("each of the 23 demo states in the footer, at both window sizes", async ({ context, baseUrl }) => {
  await mkdir(output, { recursive: true });
  for (const [w, h] of sizes) {
    const { page, problems } = await sizedPage(context, baseUrl, w, h, "&demo");
    const panel = page.getByRole("complementary", { name: "Demo states" });
    await panel.waitFor();
    const buttons = panel.locator(".demo-choices").first().locator("button");
    assert((await buttons.count()) === 23, "the panel does not list 23 states");
    for (const [state, [title, label]] of Object.entries(demoExpect)) {
      await panel.getByRole("button", { name: state, exact: true }).click();
      await page.locator(".client-status-title").filter({ hasText: title }).waitFor({ timeout: 3000 });
      const shown = await page.locator(".play-text").textContent();
      assert(shown === label, `${state}: the main button says ${shown}`);
      const clear = await playLabelClear(page);
      assert(clear === true, `${state}: the label is not clear: ${clear}`);
      await page.screenshot({ path: join(output, `demo-${state}-${w}x${h}.png`) });
    }
    // The longer Russian labels of the main button.
    await page.getByRole("button", { name: "RU", exact: true }).click();
    for (const [state, label] of [["errorFiles", "Восстановить"], ["sacBlocked", "Отключить"], ["notInstalled", "Установить"]]) {
      await panel.getByRole("button", { name: state, exact: true }).click();
      await page.locator(".play-text").filter({ hasText: label }).waitFor({ timeout: 3000 });
      const clear = await playLabelClear(page);
      assert(clear === true, `${state} in Russian: the label is not clear: ${clear}`);
    }
    await page.getByRole("button", { name: "EN", exact: true }).click();
    // The footer's buttons drive the demo: pause, then the main button of the error state.
    await panel.getByRole("button", { name: "downloading", exact: true }).click();
    await page.locator(".status-actions").getByRole("button", { name: "Pause" }).click();
    await page.locator(".status-actions").getByRole("button", { name: "Resume" }).waitFor();
    await panel.getByRole("button", { name: "offline", exact: true }).click();
    await panel.getByRole("button", { name: "ready", exact: true }).click();
    await page.locator(".client-status-detail").filter({ hasText: "The server is offline right now" }).waitFor();
    await page.locator(".home-news-empty").filter({ hasText: "News did not load" }).waitFor();
    await panel.getByRole("button", { name: "loggedOut", exact: true }).click();
    await page.locator(".profile-login").waitFor();
    await panel.getByRole("button", { name: "close" }).click();
    assert((await panel.count()) === 0, "the panel did not close");
    await page.keyboard.press("Control+Shift+D");
    await panel.waitFor();
    await noProblems(page, problems);
    await page.close();
  }
});

registerLiveStateTests(test, { openPage, noProblems, assert, output });
cabinetSupportTests(test, { openPage, noProblems, assert, output });
registerCommunitySettingsTests({ test, openPage, noProblems, assert, output });
registerDialogKeyTests(test, { openPage, noProblems, assert });

async function main() {
  console.log(`== browser suite on the page in ${dist}`);
  const server = await startStaticServer(dist);
  const userDataDir = await mkdtemp(join(tmpdir(), "vy-frontend-chromium-"));
  let context;
  let passed = 0;
  let failed = 0;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: chromiumPath,
      headless: true,
      locale: "en-US",
      viewport: { width: 1200, height: 740 },
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    });
    for (const t of tests) {
      // Every test starts from an empty page storage.
      await context.clearCookies();
      const blank = await context.newPage();
      await blank.goto(server.url + "/index.html");
      await blank.evaluate(() => localStorage.clear());
      await blank.close();
      try {
        await t.run({ context, baseUrl: server.url });
        passed++;
        console.log(`ok - ${t.name}`);
      } catch (e) {
        failed++;
        console.log(`FAILED - ${t.name}\n${String(e?.stack ?? e)}`);
      }
    }
  } catch (e) {
    failed++;
    console.log(`FAILED - browser start\n${String(e?.stack ?? e)}`);
  } finally {
    await context?.close().catch(() => {});
    await server.close();
    await rm(userDataDir, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

await main();
