import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The desktop program embeds exactly what this build writes: index.html and
// three files under /assets/ whose names carry a content hash.
export default defineConfig({
  plugins: [react()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    target: "es2022",
    // Every asset stays a file of its own unless imported with `?inline`.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test-setup.js"],
    // The suite runs beside the native and end-to-end tests; on a busy
    // machine a test's real time says nothing about the page.
    testTimeout: 30_000,
  },
});
