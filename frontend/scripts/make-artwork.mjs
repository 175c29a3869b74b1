// Draws the launcher's own artwork in headless Chromium and writes it as WebP under public/.
// Run once when the artwork changes: node scripts/make-artwork.mjs (the outputs are committed).
import { chromium } from "playwright-core";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "public");

// name, width, height, scale factor, painter
const pieces = [];
const both = (name, w, h, paint, w2, h2) => {
  pieces.push({ file: `${name}.webp`, w, h, s: 1, paint });
  pieces.push({ file: `${name}@2x.webp`, w: w2 ?? w * 2, h: h2 ?? h * 2, s: (w2 ?? w * 2) / w, paint });
};
both("brand/mark", 39, 40, "mark", 79, 80);
both("brand/word", 240, 67, "word", 512, 143);
both("brand/btn-capL", 83, 160, "capL");
both("brand/btn-capR", 83, 160, "capR");
both("brand/btn-mid", 16, 160, "mid");
both("brand/btn-star", 160, 160, "star");
both("scene/base", 1300, 560, "base", 2600, 1121);
pieces.push({ file: "scene/fog-far.webp", w: 1000, h: 204, s: 1, paint: "fogFar" });
pieces.push({ file: "scene/fog-near.webp", w: 1300, h: 266, s: 1, paint: "fogNear" });
pieces.push({ file: "scene/moon-glow.webp", w: 249, h: 249, s: 1, paint: "moonGlow" });
pieces.push({ file: "scene/spell-glow.webp", w: 167, h: 167, s: 1, paint: "spellGlow" });

function painterSource() {
  // Runs in the page. Sizes are in 1x units; the context is scaled for @2x.
  const rand = (seed) => () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  window.paint = (kind, w, h, s) => {
    const c = document.createElement("canvas");
    c.width = Math.round(w);
    c.height = Math.round(h);
    const g = c.getContext("2d");
    g.scale(s, s);
    const W = w / s, H = h / s;
    const silver = (y0, y1) => {
      const gr = g.createLinearGradient(0, y0, 0, y1);
      gr.addColorStop(0, "#f2f5fb");
      gr.addColorStop(0.5, "#b9c4d8");
      gr.addColorStop(1, "#7d8aa6");
      return gr;
    };
    const glow = (x, y, r, color) => {
      const gr = g.createRadialGradient(x, y, 0, x, y, r);
      gr.addColorStop(0, color);
      gr.addColorStop(1, "rgba(0,0,0,0)");
      g.fillStyle = gr;
      // A circle, not a square: lossy coding leaves the square's edge visible otherwise.
      g.beginPath();
      g.arc(x, y, r, 0, Math.PI * 2);
      g.fill();
    };
    const fog = (seed, alpha) => {
      const r = rand(seed);
      for (let i = 0; i < 40; i++) {
        const x = r() * W, y = H * (0.35 + r() * 0.5), rad = H * (0.25 + r() * 0.45);
        glow(x, y, rad, `rgba(170,190,225,${alpha * (0.5 + r() * 0.5)})`);
      }
    };
    switch (kind) {
      case "mark": {
        g.fillStyle = silver(2, H - 2);
        g.beginPath();
        g.moveTo(W / 2, 2);
        g.lineTo(W - 4, H * 0.42);
        g.lineTo(W / 2, H - 2);
        g.lineTo(4, H * 0.42);
        g.closePath();
        g.fill();
        g.fillStyle = "#0b1430";
        g.beginPath();
        g.arc(W / 2, H * 0.44, W * 0.16, 0, Math.PI * 2);
        g.fill();
        g.fillStyle = "#9fd3ff";
        g.beginPath();
        g.arc(W / 2 + 2, H * 0.42, W * 0.12, 0, Math.PI * 2);
        g.fill();
        break;
      }
      case "word": {
        g.fillStyle = silver(10, H - 12);
        let size = H * 0.62;
        g.font = `700 ${size}px Georgia, serif`;
        const fit = (W * 0.92) / g.measureText("VELLMORA").width;
        if (fit < 1) g.font = `700 ${(size *= fit)}px Georgia, serif`;
        g.textBaseline = "middle";
        g.textAlign = "center";
        g.fillText("VELLMORA", W / 2, H * 0.46);
        g.fillStyle = "rgba(159,211,255,0.85)";
        g.fillRect(W * 0.18, H * 0.86, W * 0.64, 1.2);
        break;
      }
      case "capL":
      case "capR":
      case "mid": {
        const gr = g.createLinearGradient(0, 0, 0, H);
        gr.addColorStop(0, "#3f6fb8");
        gr.addColorStop(0.5, "#1c3a78");
        gr.addColorStop(1, "#0d1d44");
        g.fillStyle = gr;
        g.strokeStyle = "#c9d6ee";
        g.lineWidth = 3;
        g.beginPath();
        if (kind === "mid") {
          g.rect(0, 12, W, H - 24);
          g.fill();
          g.beginPath();
          g.moveTo(0, 13.5); g.lineTo(W, 13.5);
          g.moveTo(0, H - 13.5); g.lineTo(W, H - 13.5);
          g.stroke();
        } else {
          const flip = kind === "capR";
          g.save();
          if (flip) { g.translate(W, 0); g.scale(-1, 1); }
          // A pointed end with a small gem: the cap is about half as wide as it is high.
          g.moveTo(W, 12);
          g.lineTo(W * 0.55, 12);
          g.lineTo(W * 0.12, H / 2);
          g.lineTo(W * 0.55, H - 12);
          g.lineTo(W, H - 12);
          g.closePath();
          g.fill();
          g.stroke();
          g.fillStyle = "#dfe9fb";
          g.beginPath();
          g.moveTo(W * 0.02, H / 2);
          g.lineTo(W * 0.12, H / 2 - 9);
          g.lineTo(W * 0.22, H / 2);
          g.lineTo(W * 0.12, H / 2 + 9);
          g.closePath();
          g.fill();
          g.restore();
        }
        break;
      }
      case "star": {
        glow(W / 2, H / 2, W / 2, "rgba(159,211,255,0.55)");
        g.fillStyle = "#eef4ff";
        g.beginPath();
        for (let i = 0; i < 8; i++) {
          const a = (Math.PI / 4) * i - Math.PI / 2;
          const r = i % 2 === 0 ? W * 0.34 : W * 0.09;
          g.lineTo(W / 2 + Math.cos(a) * r, H / 2 + Math.sin(a) * r);
        }
        g.closePath();
        g.fill();
        break;
      }
      case "base": {
        const sky = g.createLinearGradient(0, 0, 0, H);
        sky.addColorStop(0, "#0a1330");
        sky.addColorStop(0.6, "#0c1a3c");
        sky.addColorStop(1, "#060a16");
        g.fillStyle = sky;
        g.fillRect(0, 0, W, H);
        const r = rand(7);
        for (let i = 0; i < 260; i++) {
          g.fillStyle = `rgba(230,238,255,${0.25 + r() * 0.6})`;
          g.fillRect(r() * W, r() * H * 0.6, r() < 0.9 ? 1 : 2, 1);
        }
        glow(W * 0.72, H * 0.22, H * 0.3, "rgba(200,220,255,0.35)");
        g.fillStyle = "#e9eefb";
        g.beginPath();
        g.arc(W * 0.72, H * 0.22, H * 0.075, 0, Math.PI * 2);
        g.fill();
        const ridge = (y, amp, color, seed) => {
          const rr = rand(seed);
          g.fillStyle = color;
          g.beginPath();
          g.moveTo(0, H);
          for (let x = 0; x <= W; x += W / 26) g.lineTo(x, y - rr() * amp);
          g.lineTo(W, H);
          g.closePath();
          g.fill();
        };
        ridge(H * 0.7, H * 0.22, "#101c3d", 11);
        ridge(H * 0.82, H * 0.16, "#0a1430", 23);
        ridge(H * 0.93, H * 0.1, "#060b1c", 5);
        break;
      }
      case "fogFar":
        fog(3, 0.05);
        break;
      case "fogNear":
        fog(19, 0.08);
        break;
      case "moonGlow":
        glow(W / 2, H / 2, W / 2, "rgba(205,222,255,0.6)");
        break;
      case "spellGlow":
        glow(W / 2, H / 2, W / 2, "rgba(120,200,255,0.75)");
        break;
    }
    return c.toDataURL("image/webp", 0.9);
  };
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
const page = await browser.newPage();
await page.addScriptTag({ content: `(${painterSource.toString()})()` });
for (const p of pieces) {
  const url = await page.evaluate(([k, w, h, s]) => window.paint(k, w, h, s), [p.paint, p.w, p.h, p.s]);
  if (!url.startsWith("data:image/webp;base64,")) throw new Error(`${p.file}: the browser did not encode WebP`);
  const out = join(root, p.file);
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, Buffer.from(url.slice(url.indexOf(",") + 1), "base64"));
  console.log(`${p.file} ${p.w}x${p.h}`);
}
await browser.close();
