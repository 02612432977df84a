// Figures, not assertions: a profile with ten planning years, 60 categories and commitments. Prints how long
// the planner takes from the last answer of the reload a budget change elsewhere causes to the redrawn grid, and from set_budget's answer to
// the new value and remaining row on screen.
import { eventually, skipWizard } from "../assert.mjs";
import { recordAnswers } from "../timing.mjs";

const YEAR = new Date().getFullYear();

export const tests = [
  {
    name: "speed figures for a large profile",
    async run({ page, url, bridge }) {
      await bridge.invoke("update_person", { id: 1, name: "Me", planningStartYear: YEAR - 10 });
      const existing = (await bridge.invoke("list_categories", { personId: 1 })).value.length;
      const groups = ["outflow", "outflow", "outflow", "inflow", "savings_transfer"];
      for (let i = existing; i < 60; i += 1) {
        await bridge.invoke("create_category", {
          personId: 1,
          name: `Categorie ${i}`,
          flowTypeGroup: groups[i % groups.length],
          scope: "personal",
          splitRatio: 1,
          sortOrder: i + 1,
          color: null,
        });
      }
      const categories = (await bridge.invoke("list_categories", { personId: 1 })).value;
      for (let y = YEAR - 10; y <= YEAR; y += 1) {
        const months = y === YEAR ? [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12] : [1, 6];
        for (const c of categories) {
          for (const m of months) {
            await bridge.invoke("set_budget", { personId: 1, categoryId: c.id, year: y, month: m, plannedAmount: 1000 + c.id });
          }
        }
      }
      for (let i = 0; i < 8; i += 1) {
        await bridge.invoke("create_commitment", {
          personId: 1,
          name: `Verplichting ${i}`,
          categoryId: categories[i + 1].id,
          amount: 12000 + i,
          period: i % 2 ? "yearly" : "quarterly",
          startDate: `${YEAR - 1}-03-01`,
          endDate: null,
          allocationMode: i % 3 ? "spread" : "cadence",
          autoLink: false,
          recurringItemId: null,
        });
      }

      await skipWizard(bridge);
      await page.addInitScript(recordAnswers);
      await page.goto(url);
      await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
      await eventually(() => bridge.streams.size > 0, "event stream connected");
      await page.getByRole("navigation").getByText("Planner", { exact: true }).click();
      await page.getByTestId("planner-grid").waitFor();
      await page.waitForTimeout(500);

      const target = categories.find((c) => c.flow_type_group === "outflow");
      const figures = [];
      for (let round = 0; round < 5; round += 1) {
        // Another writer changes a budget; the event makes the planner load its budgets of every year again.
        await page.evaluate(() => (window.__answers = []));
        const amount = 50000 + round;
        const expected = `€${(amount / 100).toFixed(2).replace(".", ",")}`;
        await bridge.invoke("set_budget", { personId: 1, categoryId: target.id, year: YEAR, month: 7, plannedAmount: amount });
        const result = await page.evaluate(
          async ({ id, expected, years }) => {
            const until = performance.now() + 5000;
            while (performance.now() < until) {
              const done = window.__answers.length > 0 && window.__answers.every((a) => a.cmd === "list_budgets_for_year") ? window.__answers.at(-1) : null;
              const shown = document.querySelector(`[data-testid="${id}"]`)?.textContent?.includes(expected);
              if (done && shown && window.__answers.length >= years) {
                const first = window.__answers[0].at;
                await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
                const drawn = performance.now();
                return { sinceLast: drawn - done.at, whole: drawn - first, commands: window.__answers.length };
              }
              await new Promise((r) => requestAnimationFrame(r));
            }
            return null;
          },
          // The shown year and the ten before it, each one answer.
          { id: `cell-${target.id}-7`, expected, years: 11 },
        );
        if (result) figures.push(result);
      }
      const avg = (key) => (figures.reduce((s, f) => s + f[key], 0) / Math.max(1, figures.length)).toFixed(1);
      console.log(
        `       figure: reload after a budget change elsewhere, last answer to redrawn grid: ${avg("sinceLast")} ms on average; whole reload ${avg("whole")} ms; ${figures[0]?.commands} commands (${figures.length} rounds)`,
      );

      // Typing a value: from set_budget's answer to the value and the remaining row on screen.
      const cell = page.getByTestId(`cell-${target.id}-8`);
      const typed = [];
      for (let round = 0; round < 5; round += 1) {
        await cell.click();
        await cell.getByRole("textbox").fill(`${600 + round},00`);
        await page.evaluate(() => (window.__answers = []));
        await cell.getByRole("textbox").press("Enter");
        const ms = await page.evaluate(
          async ({ id, expected }) => {
            const until = performance.now() + 5000;
            while (performance.now() < until) {
              const answer = window.__answers.find((a) => a.cmd === "set_budget");
              if (answer && document.querySelector(`[data-testid="${id}"]`)?.textContent?.includes(expected)) {
                return performance.now() - answer.at;
              }
              await new Promise((r) => requestAnimationFrame(r));
            }
            return null;
          },
          { id: `cell-${target.id}-8`, expected: `€${600 + round},00` },
        );
        if (ms !== null) typed.push(ms);
        await page.waitForTimeout(300);
      }
      const sorted = [...typed].sort((a, b) => a - b);
      console.log(
        `       figure: set_budget answer to new value shown: ${(typed.reduce((a, b) => a + b, 0) / Math.max(1, typed.length)).toFixed(1)} ms on average, median ${(sorted[Math.floor(sorted.length / 2)] ?? 0).toFixed(1)} ms (${typed.length} rounds: ${typed.map((t) => t.toFixed(0)).join(", ")})`,
      );
    },
  },
];
