/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { availableParallelism } from "node:os";

// The built files are packed into the program and served from tamsu://localhost/,
// so asset URLs are root-absolute and there are no source maps.
export default defineConfig({
  base: "/",
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    sourcemap: false,
    target: "es2022",
    cssCodeSplit: true,
    reportCompressedSize: false,
    // The splash logos must stay files under /assets; other small files may be inlined.
    assetsInlineLimit: (file: string) => (file.includes("vernaco-logo") ? false : undefined),
    modulePreload: { polyfill: false },
    // The world-map generator is a page of its own, shown in a frame of the lore page.
    rollupOptions: { input: { main: "index.html", worldmap: "vendor/fmg/index.html" } },
  },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx"],
    restoreMocks: true,
    setupFiles: ["tests/jsdomLayout.ts"],
    // Many cases run the real back end (a process per command) or load heavy
    // libraries on first use; on a busy machine they take many times their idle
    // time. The limits are for hung cases only; waits inside a case are for
    // states (tests/wait.ts).
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // One worker per core the run may use: a worker spends much of its time
    // waiting (on the back end's processes, on timers), and Vitest's default
    // of one fewer leaves a 2-core machine running one file at a time.
    maxWorkers: availableParallelism(),
    // Worker threads, not a process per worker: every file still gets its own
    // module graph and environment, and a run takes about a fifth less
    // processor time (no process start-up and module cache per worker).
    pool: "threads",
  },
});
