// The page's browser suite: the production build in headless Chromium, in the browser development mode.
// Prints "N passed, N failed" last and exits non-zero when any check fails.
import { chromium } from "playwright-core";
import { mkdtemp, mkdir, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startStaticServer } from "./staticServer.mjs";
import { registerCommunitySettingsTests } from "./communitySettings.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, "..", "..");
const dist = join(frontend, "dist");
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
    if (m.type() === "error") problems.push(`console: ${m.text()}`);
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

test("the build has the embedded-file names", async () => {
  const files = await listFiles(dist);
  const hashed = (name, ext) => new RegExp(`^/assets/${name}-[A-Za-z0-9_-]{8}\\.${ext}$`);
  const expect = [
    hashed("index", "js"),
    hashed("index", "css"),
    hashed("dev-mock", "js"),
    ...["cyrillic-ext", "cyrillic", "greek-ext", "greek", "vietnamese", "latin-ext", "latin"].map((s) =>
      hashed(`alegreya-${s}-wght-normal`, "woff2"),
    ),
  ];
  for (const re of expect) assert(files.some((f) => re.test(f)), `no file matches ${re}`);
  const pictures = [
    "brand/mark", "brand/word", "brand/btn-capL", "brand/btn-capR", "brand/btn-mid", "brand/btn-star", "scene/base",
  ].flatMap((p) => [`/${p}.webp`, `/${p}@2x.webp`]);
  pictures.push("/scene/fog-far.webp", "/scene/fog-near.webp", "/scene/moon-glow.webp", "/scene/spell-glow.webp");
  for (const p of pictures) assert(files.includes(p), `missing ${p}`);
  assert(files.includes("/index.html"), "missing /index.html");
  assert(files.length === 1 + expect.length + pictures.length, `unexpected files: ${files.join(", ")}`);
});

test("the page boots in the browser development mode under the page's policy", async ({ context, baseUrl }) => {
  const { page, problems } = await openPage(context, baseUrl);
  await page.locator(".status-detail").filter({ hasText: "0.13.0" }).waitFor();
  assert((await page.evaluate(() => window.__IS_BROWSER_DEV__)) === true, "__IS_BROWSER_DEV__ is not set");
  const html = page.locator("html");
  assert((await html.getAttribute("lang")) === "ru", "the root page's language is not ru");
  assert((await html.getAttribute("data-motion")) === "off", "data-motion is not off before the scene runs");
  const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert(bg === "rgb(6, 10, 22)", `body background is ${bg}`);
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
  await page.locator(".status-detail").filter({ hasText: "Версія лаунчера 0.13.0" }).waitFor();
  await mkdir(output, { recursive: true });
  await page.screenshot({ path: join(output, "launcher-browser-dev.png") });
  await noProblems(page, problems);
  await page.close();
});

test("reload and developer-tool keys do nothing", async ({ context, baseUrl }) => {
  const { page, problems } = await openPage(context, baseUrl);
  await page.locator(".status-detail").waitFor();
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

registerCommunitySettingsTests({ test, openPage, noProblems, assert, output });

async function main() {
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
