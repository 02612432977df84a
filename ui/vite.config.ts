import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The build must hold no inline script or style: the window's content security policy allows the page's own script
// files and nothing else, so the module preload polyfill (an inline script) stays off and assets are never inlined.
// Scripts are split where the page imports lazily (the screens after the first one, the chart library), so the
// first paint waits only for the code of the first screen; the styles stay one stylesheet.
export default defineConfig(({ mode }) => ({
  plugins: [react(), tailwindcss()],
  // `make dev`: the window of a development build loads the page from here, with hot reload, so the port is fixed
  // and a busy port is an error rather than a move to another one the window would not find. The tests' own server
  // is at the loopback address itself: a minimal machine without /etc/hosts has no name "localhost".
  server: { host: mode === "test" ? "127.0.0.1" : "localhost", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // Component tests render whole screens in jsdom, which takes seconds on a busy two-core machine; the default
    // of five would fail them for the machine's load, not for the page.
    testTimeout: 30_000,
  },
}));
