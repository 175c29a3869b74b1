// Chromium's picture of what the real launcher window shows: the production build under a stand-in shell
// that gives the page the answers the real back end gave and refuses everything else, without motion as
// the test's window. Views are reached as the window reached them, by a click on the side navigation (and
// on a language flag where the plan changes the language), and each is shot at 1200 x 740 once what the
// plan names is on screen.
//
// Usage: node windowReference.mjs ANSWERS.json PLAN.json OUTDIR
//   ANSWERS: [{cmd, args, value} or {cmd, args, error}, ...], an entry without args answering any, or
//            {cmd: value, ...}
//   PLAN:    {"lang": code the page starts in (optional),
//             "views": [{"name", "section" (none: the view shown at start), "flag" (optional: the language
//                        button's text), "ready": {"selector", "text" (optional regular expression)}}]}
// Writes OUTDIR/NAME.png for each view and OUTDIR/refused.json: the calls no answer was given for.
import { chromium } from "playwright-core";
import { readFile, mkdir, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startStaticServer } from "./staticServer.mjs";

const [answersPath, planPath, outDir] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, "..", "..", "dist");
const given = JSON.parse(await readFile(answersPath, "utf8"));
const answers = Array.isArray(given) ? given : Object.entries(given).map(([cmd, value]) => ({ cmd, value }));
const plan = JSON.parse(await readFile(planPath, "utf8"));
await mkdir(outDir, { recursive: true });

const server = await startStaticServer(dist);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--force-color-profile=srgb", "--font-render-hinting=none"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 740 }, deviceScaleFactor: 1 });
  await page.addInitScript(
    ({ answers, lang }) => {
      if (lang) localStorage.setItem("vellmora_launcher_lang", lang);
      localStorage.setItem("vy.ui.motion.v1", JSON.stringify("off"));
      window.__refused = [];
      // Arguments compare as JSON with sorted keys.
      const canonical = (v) =>
        v && typeof v === "object" && !Array.isArray(v)
          ? `{${Object.keys(v).sort().map((k) => `${JSON.stringify(k)}:${canonical(v[k])}`).join(",")}}`
          : Array.isArray(v)
            ? `[${v.map(canonical).join(",")}]`
            : JSON.stringify(v);
      const refuse = () => Promise.reject("offline");
      window.__VY_SHELL__ = {
        invoke: (cmd, args) => {
          const key = canonical(args ?? {});
          const found =
            answers.find((a) => a.cmd === cmd && a.args !== undefined && canonical(a.args) === key) ??
            answers.find((a) => a.cmd === cmd && a.args === undefined);
          if (!found) {
            window.__refused.push({ cmd, args });
            return refuse();
          }
          return "error" in found ? Promise.reject(found.error) : Promise.resolve(found.value);
        },
        listen: () => Promise.resolve(() => {}),
        window: {
          minimize: refuse,
          close: refuse,
          startDragging: refuse,
          isMinimized: () => Promise.resolve(false),
          onResized: () => Promise.resolve(() => {}),
        },
        dialog: { open: refuse },
        opener: { openUrl: refuse },
        notification: { isPermissionGranted: refuse, requestPermission: refuse, sendNotification: () => {} },
      };
    },
    { answers, lang: plan.lang ?? "" },
  );
  await page.goto(server.url + "/");
  await page.locator("#client-status").waitFor();
  await page.evaluate(() => document.fonts.ready);
  for (const view of plan.views) {
    if (view.flag) {
      const flag = page.locator(".lang-btn", { hasText: view.flag });
      if ((await flag.getAttribute("aria-pressed")) !== "true") await flag.click();
      await page.locator('.lang-btn[aria-pressed="true"]', { hasText: view.flag }).waitFor();
    }
    if (view.section) await page.locator(`.nav-item[data-section="${view.section}"]`).click();
    const ready = page.locator(view.ready.selector);
    await (view.ready.text ? ready.filter({ hasText: new RegExp(view.ready.text) }) : ready).first().waitFor();
    await page.waitForFunction(() => !document.querySelector(".toast"));
    await page.waitForTimeout(1000);
    await page.screenshot({ path: join(outDir, `${view.name}.png`) });
  }
  await writeFile(join(outDir, "refused.json"), JSON.stringify(await page.evaluate(() => window.__refused), null, 1));
} finally {
  await browser.close();
  await server.close();
}
