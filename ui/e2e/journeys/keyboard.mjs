// The main tasks with the keyboard alone, from the page as it opens, each with the keys it took counted and printed
// (a chord such as Control+2 is one key, a typed character one each). A task that the keyboard cannot finish fails.
import { equal, eventually, ok, skipWizard } from "../assert.mjs";
import { countedKeys, focusedName } from "../keys.mjs";

const YEAR = new Date().getFullYear();

async function openPage(page, url, bridge) {
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await eventually(() => bridge.streams.size > 0, "event stream connected");
}

const focusIs = (selector) => [(s) => document.activeElement?.matches(s) === true, selector];

/** Tabs to the sidebar's entry of a screen and opens it. */
async function openByTab(keys, label) {
  await keys.until((l) => document.activeElement?.closest("aside nav") !== null && document.activeElement.textContent.trim() === l, {
    arg: label,
    what: `the sidebar's "${label}"`,
  });
  await keys.press("Enter");
}

export const tests = [
  {
    name: "sets three months of a category and locks a month in the planner, keys counted",
    async run({ page, url, bridge, log }) {
      await openPage(page, url, bridge);
      const keys = countedKeys(page);
      const groceries = (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === "Boodschappen").id;

      await openByTab(keys, "Planner");
      await page.getByTestId("planner-grid").waitFor();
      // One Tab stop for the whole grid: the first press past the header's buttons lands in it.
      const [inGrid, nav] = focusIs("[data-nav]");
      await keys.until(inGrid, { arg: nav, what: "the planner grid" });
      await keys.press("Home");
      await keys.until((name) => (document.activeElement?.getAttribute("aria-label") ?? "").startsWith(name), {
        key: "ArrowDown",
        arg: "Boodschappen, Januari",
        what: "the groceries' January",
        limit: 20,
      });
      for (const amount of ["250", "260", "270"]) {
        await keys.type(amount);
        await keys.press("Enter");
      }
      // Enter went on to April's editor; Escape leaves it and keeps the focus on April's cell.
      await keys.press("Escape");
      ok((await focusedName(page)).startsWith(`Boodschappen, April ${YEAR}`), `focus on April (${await focusedName(page)})`);
      await eventually(async () => {
        const budgets = (await bridge.invoke("list_budgets_for_year", { personId: 1, year: YEAR })).value;
        const mine = budgets.filter((b) => b.category_id === groceries).map((b) => [b.month, b.planned_amount]);
        return JSON.stringify(mine.sort((a, b) => a[0] - b[0])) === JSON.stringify([[1, 25000], [2, 26000], [3, 27000]]);
      }, "three months stored");
      const setThree = keys.count;

      // February's head opens the month panel with the focus on its lock; Enter locks the month.
      keys.reset();
      await keys.press("Home");
      await keys.press("ArrowRight");
      await keys.until((name) => document.activeElement?.matches("button[data-nav]") && document.activeElement.textContent.endsWith(name), {
        key: "ArrowUp",
        arg: `Februari ${YEAR}`,
        what: "February's head",
        limit: 20,
      });
      await keys.press("Enter");
      equal(await focusedName(page), "Maand vergrendelen", "the focus is on the month panel's lock");
      await keys.press("Enter");
      await eventually(
        async () => (await bridge.invoke("list_budgets_for_year", { personId: 1, year: YEAR })).value.some((b) => b.month === 2 && b.is_locked),
        "February locked",
      );
      await page.getByTestId("focus-bar").getByRole("button", { name: "Maand ontgrendelen" }).waitFor();
      // Escape goes back to the head, which now says the month is locked.
      await keys.press("Escape");
      equal(await focusedName(page), `Februari ${YEAR}, vergrendeld`, "back on the locked month's head");
      const lock = keys.count;
      log(`       keys: set three budgets ${setThree}, lock a month ${lock}`);
      ok(setThree <= 40, `three budgets took ${setThree} keys`);
      ok(lock <= 12, `a lock took ${lock} keys`);
    },
  },
];
