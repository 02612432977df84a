// Runs the page's end-to-end journeys: the production build in Debian's chromium (headless, kept off the
// network), driven by playwright-core, against the real backend through the loopback bridge. Every journey file
// gets a fresh data folder; every test in it a fresh browser context. Usage: node e2e/run.mjs [name-filter]

import { mkdir, mkdtemp, readdir, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { Bridge } from "./bridge.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(here, "..");
const repoDir = path.resolve(uiDir, "..");
const host = process.env.TARNOVELLE_HOST ?? path.join(repoDir, "build", "tarnovelle-host");
const dist = path.join(uiDir, "dist");
const artefacts = path.join(uiDir, "test-results");
const browserPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const filter = process.argv[2] ?? "";

const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
  "--disable-dev-shm-usage",
];

// Journey files run two at a time (E2E_JOBS sets how many), each with its own data folder and bridge and its lines
// printed together once it has finished. The files that print speed figures run afterwards, one at a time, so that
// their figures are not those of two journeys sharing the machine.
const JOBS = Math.max(1, Number.parseInt(process.env.E2E_JOBS ?? "2", 10) || 1);
const measuresSpeed = (file) => /(^|-)speed\.mjs$/.test(file);

async function main() {
  await mkdir(artefacts, { recursive: true });
  const files = (await readdir(path.join(here, "journeys"))).filter((f) => f.endsWith(".mjs")).sort();
  const browser = await chromium.launch({ executablePath: browserPath, headless: true, args: CHROMIUM_FLAGS });
  const results = { passed: 0, failed: [] };
  try {
    await runPool(
      files.filter((f) => !measuresSpeed(f)),
      JOBS,
      (file) => runFile(browser, file, results),
    );
    await runPool(files.filter(measuresSpeed), 1, (file) => runFile(browser, file, results));
  } finally {
    await browser.close();
  }
  const { passed, failed } = results;
  if (failed.length > 0) {
    console.log(`\nFailed:\n${failed.map((t) => `  ${t}`).join("\n")}`);
    console.log(`\nE2E FAILED: ${passed} passed, ${failed.length} failed`);
    process.exit(1);
  }
  if (passed === 0) {
    console.log("\nE2E FAILED: no journey ran");
    process.exit(1);
  }
  console.log(`\nE2E PASSED: ${passed} passed, 0 failed`);
}

/** Runs `work` on every item, at most `jobs` at a time, in the items' order. */
async function runPool(items, jobs, work) {
  const queue = [...items];
  const worker = async () => {
    while (queue.length > 0) await work(queue.shift());
  };
  await Promise.all(Array.from({ length: Math.min(jobs, queue.length) }, worker));
}

/** Runs the chosen tests of one journey file in a fresh data folder; its lines are printed when it has finished. */
async function runFile(browser, file, results) {
  const { tests } = await import(pathToFileURL(path.join(here, "journeys", file)).href);
  const chosen = tests.filter((t) => `${file} ${t.name}`.includes(filter));
  if (chosen.length === 0) return;
  const lines = [];
  const log = (line) => lines.push(line);
  const dataDir = await mkdtemp(path.join(os.tmpdir(), "tarnovelle-e2e-"));
  const bridge = new Bridge({ host, dist, dataDir });
  try {
    const url = await bridge.start();
    for (const test of chosen) {
      const title = `${file.replace(/\.mjs$/, "")} › ${test.name}`;
      const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
      const page = await context.newPage();
      page.setDefaultTimeout(10_000);
      const consoleErrors = [];
      page.on("console", (m) => m.type() === "error" && consoleErrors.push(m.text()));
      page.on("pageerror", (e) => consoleErrors.push(`pageerror: ${e.message}`));
      const started = Date.now();
      try {
        await test.run({ page, bridge, url, consoleErrors, artefacts, dataDir, log });
        results.passed += 1;
        log(`  ok   ${title} (${Date.now() - started} ms)`);
      } catch (error) {
        results.failed.push(title);
        log(`  FAIL ${title}\n${indent(error?.stack ?? String(error))}`);
        if (bridge.hostErrors) log(indent(`host stderr: ${bridge.hostErrors}`));
        await page.screenshot({ path: path.join(artefacts, `failed-${slug(title)}.png`) }).catch(() => {});
      } finally {
        await context.close();
      }
    }
  } finally {
    await bridge.stop();
    await rm(dataDir, { recursive: true, force: true });
    if (lines.length > 0) console.log(lines.join("\n"));
  }
}

function indent(text) {
  return text
    .split("\n")
    .map((l) => `       ${l}`)
    .join("\n");
}

function slug(text) {
  return text.replace(/[^a-z0-9]+/gi, "-").toLowerCase();
}

// A journey's stray promise must not end the run: it is reported, and the journey it belongs to fails on its own.
process.on("unhandledRejection", (error) => console.log(`       unhandled: ${error?.message ?? error}`));

main().catch((error) => {
  console.log(error?.stack ?? String(error));
  console.log("\nE2E FAILED: the runner could not start");
  process.exit(1);
});
