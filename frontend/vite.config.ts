/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// Lazily imported modules keep their file names as chunk names (Community, Support, ..., dev-mock), so the
// shell's embedded-file table finds them under /assets/<name>-<hash>.js. Icons that several view chunks
// share land in small chunks of their own (bell, bug, crown, search).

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
