// The page's structure as assistive technology reads it: axe-core over every screen and the main dialogs, in both
// themes, failing on any critical or serious finding. The count of each screen's findings by impact is printed.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { eventually } from "../assert.mjs";
import { SCREENS, openIn, seedHousehold, settle, show } from "../screens.mjs";

const require = createRequire(import.meta.url);
const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "import");

/** Runs axe-core in the page as it stands; the findings with their impact, rule and first places. */
async function audit(page) {
  const loaded = await page.evaluate(() => typeof window.axe === "object");
  if (!loaded) await page.evaluate(await readFile(require.resolve("axe-core/axe.min.js"), "utf8"));
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.length,
      where: v.nodes.slice(0, 3).map((n) => `${n.target.join(" ")}: ${n.failureSummary?.split("\n")[1]?.trim() ?? ""}`),
    }));
  });
}

const shownView = (page) => page.locator('main > [data-view]:not([style*="none"])');

/** The dialogs and open states checked beside the screens: each is opened from its screen and closed after. */
const STATES = [
  {
    id: "planner-month-panel",
    screen: "planner",
    async open(page) {
      await page.getByTestId("month-head-3").click();
      await page.getByTestId("focus-bar").waitFor();
    },
    async close(page) {
      await page.getByTestId("focus-bar").getByRole("button", { name: "Focus opheffen" }).click();
    },
  },
  {
    id: "planner-commitment-dialog",
    screen: "planner",
    async open(page) {
      await shownView(page).getByRole("button", { name: "+ Verplichting toevoegen" }).click();
      await page.getByRole("dialog").waitFor();
    },
    async close(page) {
      await page.keyboard.press("Escape");
    },
  },
  {
    id: "planner-sharing-dialog",
    screen: "planner",
    async open(page) {
      await shownView(page).getByRole("button", { name: /Bewerken/ }).click();
      const row = page.locator('[data-testid="category-row"][data-category="Huishoudelijke uitgaven"]');
      await row.hover();
      await row.getByRole("button", { name: "Delen van Huishoudelijke uitgaven" }).click();
      await page.getByRole("dialog").waitFor();
    },
    async close(page) {
      await page.keyboard.press("Escape");
      await shownView(page).getByRole("button", { name: /Bewerkmodus/ }).click();
    },
  },
  {
    id: "recurring-catchup-dialog",
    screen: "recurring",
    async open(page) {
      await shownView(page).getByRole("button", { name: "Achterstand inhalen" }).click();
      await page.getByRole("dialog").waitFor();
    },
    async close(page) {
      await page.keyboard.press("Escape");
    },
  },
  {
    id: "profile-menu",
    screen: "overview",
    async open(page) {
      await page.getByTestId("profile-button").click();
      await page.getByRole("menu").waitFor();
    },
    async close(page) {
      await page.keyboard.press("Escape");
      if (await page.getByRole("menu").isVisible()) await page.getByTestId("profile-button").click();
    },
  },
  {
    id: "import-review",
    screen: "import",
    async open(page) {
      // The batch staged in the first theme is still under review in the second.
      if (!(await page.getByTestId("staging-grid").isVisible())) {
        await page.locator("#import-account").selectOption({ index: 1 });
        await page.getByTestId("file-chooser").setInputFiles(path.join(fixtures, "ing.csv"));
      }
      await page.getByTestId("staging-grid").waitFor();
      await eventually(async () => (await page.getByTestId("staged-row").count()) > 0, "staged rows");
    },
    async close() {},
  },
];

function count(violations) {
  const by = { critical: 0, serious: 0, moderate: 0, minor: 0 };
  for (const v of violations) by[v.impact] = (by[v.impact] ?? 0) + v.nodes;
  return by;
}

export const tests = [
  {
    name: "every screen and dialog has no critical or serious axe finding in either theme",
    async run({ page, url, bridge, log }) {
      await seedHousehold(bridge);
      const faults = [];
      const table = [];
      for (const theme of ["light", "dark"]) {
        await openIn(page, url, bridge, "nl", theme);
        const check = async (id) => {
          await settle(page);
          const violations = await audit(page);
          const by = count(violations);
          const rules = violations.map((v) => `${v.id} ${v.impact} × ${v.nodes}`).join("; ");
          table.push(`${id} (${theme}): critical ${by.critical}, serious ${by.serious}, moderate ${by.moderate}, minor ${by.minor}${rules ? ` (${rules})` : ""}`);
          for (const v of violations) {
            if (v.impact === "critical" || v.impact === "serious") {
              faults.push(`${id} (${theme}): ${v.impact} ${v.id} × ${v.nodes}\n${v.where.map((w) => `    ${w}`).join("\n")}`);
            }
          }
        };
        for (const screen of SCREENS) {
          await show(page, screen, "nl");
          await check(screen.id);
        }
        for (const state of STATES) {
          await show(page, SCREENS.find((s) => s.id === state.screen), "nl");
          await state.open(page);
          await check(state.id);
          await state.close(page);
        }
      }
      log(table.map((line) => `       axe: ${line}`).join("\n"));
      if (faults.length > 0) throw new Error(`${faults.length} critical or serious findings:\n${faults.join("\n")}`);
    },
  },
];
