// Chromium's picture of what the real launcher window shows: the production build under a stand-in shell
// that answers app_info and get_config as the real back end did and refuses everything else, as the
// offline back end of the window test does, without motion as the test's window. Writes home.png and updates.png (1200 x 740).
// Usage: node windowReference.mjs ANSWERS.json LANG OUTDIR
import { chromium } from "playwright-core";
import { readFile, mkdir } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startStaticServer } from "./staticServer.mjs";

const [answersPath, lang, outDir] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, "..", "..", "dist");
const answers = JSON.parse(await readFile(answersPath, "utf8"));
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
      const refuse = () => Promise.reject("offline");
      window.__VY_SHELL__ = {
        invoke: (cmd) => (cmd in answers ? Promise.resolve(answers[cmd]) : refuse()),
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
    { answers, lang },
  );
  await page.goto(server.url + "/");
  await page.locator("#client-status").waitFor();
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(() => !/…$/.test(document.querySelector(".home-news-empty")?.textContent || ""));
  await page.waitForTimeout(1200);
  await page.screenshot({ path: join(outDir, "home.png") });
  await page.locator('.nav-item[data-section="updates"]').click();
  await page.locator('.section-box[data-view="updates"] .news-body').waitFor();
  await page.waitForTimeout(700);
  await page.screenshot({ path: join(outDir, "updates.png") });
} finally {
  await browser.close();
  await server.close();
}
