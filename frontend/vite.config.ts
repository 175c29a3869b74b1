/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// Lazily imported modules keep their file names as chunk names (Community, Support, ..., dev-mock):
// /assets/<name>-<hash>.js. Icons that several view chunks share land in small chunks of their own (bell,
// bug, crown, search) instead of the main script.

// "copy" is shared by the cabinet and community chunks; it joins the bell chunk, which already carries the
// icons' common runtime.
const sharedIcons: Record<string, string> = {
  bell: "bell",
  copy: "bell",
  bug: "bug",
  crown: "crown",
  search: "search",
  "map-pin": "search",
};

function sharedIconChunk(id: string): string | undefined {
  const m = /lucide-react\/dist\/esm\/icons\/([a-z0-9-]+)\.mjs$/.exec(id.replace(/\\/g, "/"));
  return m ? sharedIcons[m[1]] : undefined;
}

export default defineConfig({
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Every file is embedded; none is inlined as a data address.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // One stylesheet for the whole page, also for the styles of lazily loaded views.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        // The icons the view chunks share sit in four small chunks of fixed names, whichever views use them.
        manualChunks: (id) => sharedIconChunk(id),
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        // The one stylesheet keeps the main script's name.
        assetFileNames: (asset) =>
          asset.names?.some((n) => n.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/unit/setup.ts"],
    restoreMocks: true,
  },
});
