// Figures, not assertions: the overview of a household with 100,000 transactions over ten years. Prints how long
// the month view takes to draw after the last of its answers, and how long a month switch takes to draw, from the
// click and from its last answer. The rows are written straight into the database file in one statement, which
// takes a second where 100,000 commands would take minutes.
import { spawnSync } from "node:child_process";
import os from "node:os";
import path from "node:path";
import { eventually, ok, skipWizard } from "../assert.mjs";
import { recordAnswers } from "../timing.mjs";

const COUNT = 100_000;
const OVERVIEW_COMMANDS = [
  "get_monthly_totals",
  "get_yearly_totals",
  "get_category_totals",
  "list_budgets",
  "list_budgets_for_year",
  "list_categories",
  "commitment_month_deltas",
];

function seedSql(accountId) {
  // Spread evenly over the 3,650 days up to today; the category decides the flow type.
  return `
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT - 1}),
rows AS (SELECT i, 1 + (i % 6) AS c, date('now', '-' || (i % 3650) || ' days') AS d FROM n)
INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount, description, counterparty)
SELECT 1, ${accountId}, d, date(d, 'start of month'),
       CASE c WHEN 1 THEN 'inflow' WHEN 6 THEN 'savings_transfer' ELSE 'outflow' END,
       c, 100 + (i * 37) % 20000, 'boeking ' || i, 'Partij ' || (i % 50)
FROM rows;
COMMIT;
`;
}

/** Records in the page the first frames that show the month view's tables and its chart. */
function watchMonthView() {
  const watch = () => {
    if (window.__tablesAt === undefined && document.querySelector('[data-testid="overview"] [data-testid="group-row"]')) {
      window.__tablesAt = performance.now();
    }
    if (document.querySelector('[data-testid="overview"] [data-testid="bar-income"]')) window.__drawnAt = performance.now();
    else requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};

export const tests = [
  {
    name: "the overview of 100,000 transactions over ten years (figures)",
    async run({ page, url, bridge, dataDir }) {
      await skipWizard(bridge);
      const account = (await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).value;
      const seeding = Date.now();
      const result = spawnSync("sqlite3", [path.join(dataDir, "corvanest.db")], { input: seedSql(account.id), encoding: "utf8" });
      ok(result.status === 0, `seeded with sqlite3: ${result.stderr}`);
      const seeded = Date.now() - seeding;
      const year = new Date().getFullYear();
      for (let m = 1; m <= 12; m += 1) {
        for (const c of [1, 2, 3, 4, 5, 6]) {
          await bridge.invoke("set_budget", { personId: 1, categoryId: c, year, month: m, plannedAmount: 50000 + c * 1000 });
        }
      }

      await page.addInitScript(recordAnswers);
      await page.addInitScript(watchMonthView);
      const loadStarted = Date.now();
      await page.goto(url);
      await page.locator('[data-testid="overview"] [data-testid="bar-income"]').first().waitFor({ timeout: 30_000 });
      const firstDraw = await page.evaluate((names) => {
        const last = Math.max(...window.__answers.filter((a) => names.includes(a.cmd)).map((a) => a.at));
        return { chart: window.__drawnAt - last, tables: window.__tablesAt - last };
      }, OVERVIEW_COMMANDS);
      const firstWhole = Date.now() - loadStarted;

      const switches = [];
      for (let round = 0; round < 8; round += 1) {
        const timing = await page.evaluate(async ({ names, back }) => {
          const section = document.querySelector('[data-testid="overview"]');
          const before = section.getAttribute("data-period");
          window.__answers = [];
          const button = [...document.querySelectorAll('[data-testid="overview"] header button')][back ? 0 : 2];
          const clicked = performance.now();
          button.click();
          const until = clicked + 10_000;
          while (performance.now() < until) {
            await new Promise((r) => requestAnimationFrame(r));
            if (section.getAttribute("data-period") !== before) {
              // The frame after the one that holds the new month's figures.
              await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
              const drawn = performance.now();
              // A month shown before is drawn from the page's cache: it waits for no answer at all.
              const answers = window.__answers.filter((a) => names.includes(a.cmd)).map((a) => a.at);
              const last = answers.length > 0 ? Math.max(...answers) : clicked;
              return { fromClick: drawn - clicked, fromLastAnswer: drawn - last, backend: last - clicked };
            }
          }
          return null;
        }, { names: OVERVIEW_COMMANDS, back: round % 2 === 0 || round > 5 });
        if (timing) switches.push(timing);
      }
      await eventually(async () => switches.length > 0, "months switched");
      const fmt = (key) => `${median(switches.map((s) => s[key])).toFixed(0)} ms`;
      console.log(
        `       figures: seeding ${COUNT} transactions with sqlite3 took ${seeded} ms; ` +
          `month view drawn ${firstDraw.chart.toFixed(0)} ms after its last answer (its tables ${firstDraw.tables.toFixed(0)} ms; page load to chart ${firstWhole} ms); ` +
          `month switch, median of ${switches.length}: ${fmt("fromLastAnswer")} after the last answer, ` +
          `${fmt("fromClick")} from the click, of which ${fmt("backend")} waiting for its answers (none for a month in the cache); load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`,
      );
    },
  },
];
