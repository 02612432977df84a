// The main tasks with the keyboard alone, from the page as it opens, each with the keys it took counted and printed
// (a chord such as Control+2 is one key, a typed character one each). A task that the keyboard cannot finish fails.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";
import { countedKeys, focusedName } from "../keys.mjs";

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "import");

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

const named = (name) => [(n) => (document.activeElement?.textContent ?? "").trim() === n || document.activeElement?.getAttribute("aria-label") === n, name];

/** Moves the focus onto the element named `name`: by `key` (a menu's arrows), or by Tab and then Shift+Tab. */
async function reach(keys, name, key = "Tab", limit = 60) {
  const [probe, arg] = named(name);
  try {
    await keys.until(probe, { arg, key, limit, what: `"${name}"` });
  } catch (error) {
    if (key !== "Tab") throw error;
    await keys.until(probe, { arg, key: "Shift+Tab", limit, what: `"${name}"` });
  }
}

/** The profile menu's item: by its arrows where the menu has them, else by Shift+Tab. */
async function reachMenuItem(keys, name) {
  const [probe, arg] = named(name);
  try {
    await keys.until(probe, { arg, key: "ArrowDown", limit: 6, what: `"${name}"` });
  } catch {
    await keys.until(probe, { arg, key: "Shift+Tab", limit: 12, what: `"${name}"` });
  }
}

/** The journeys of this file share one data folder: the account of the first is the one account of the next. */
async function oneAccount(bridge) {
  const accounts = (await bridge.invoke("list_accounts", { personId: 1 })).value;
  if (accounts.length === 0) {
    ok((await bridge.invoke("create_account", { personId: 1, name: "Dagelijks", bankName: "Rabobank", accountType: "current" })).ok, "account");
  }
}

export const tests = [
  {
    name: "adds a transaction with a tag and splits it, keys counted",
    async run({ page, url, bridge, log }) {
      await oneAccount(bridge);
      const tag = (await bridge.invoke("create_tag", { personId: 1, name: "Vakantie", color: null })).value;
      const categories = (await bridge.invoke("list_categories", { personId: 1 })).value;
      const idOf = (name) => categories.find((c) => c.name === name).id;
      await openPage(page, url, bridge);
      const keys = countedKeys(page);

      await openByTab(keys, "Transacties");
      // The screen is drawn before the next key: Tab goes from the sidebar into it, not round the page.
      await page.getByRole("button", { name: "+ Toevoegen" }).waitFor();
      await reach(keys, "+ Toevoegen");
      await keys.press("Enter");
      const form = page.getByTestId("transaction-form");
      await form.waitFor();
      equal(await page.evaluate(() => document.activeElement?.id), "tx-amount", "the form opens on its amount");
      await keys.type("100");
      await keys.until(focusIs("#tx-category")[0], { arg: "#tx-category", what: "the category" });
      await keys.type("Boo");
      await keys.until(focusIs("#tx-counterparty")[0], { arg: "#tx-counterparty", what: "the counterparty" });
      await keys.type("Hotel");
      await reach(keys, "Vakantie");
      await keys.press("Space");
      equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-pressed")), "true", "the tag is chosen");
      // Enter on the tag would choose it again; the form's own button sends it.
      await reach(keys, "Toevoegen");
      await keys.press("Enter");
      await form.waitFor({ state: "detached" });
      // The focus is on the saved row: Enter opens it, and its split button opens the split dialog.
      await eventually(async () => (await page.evaluate(() => document.activeElement?.dataset.testid)) === "transaction-row", "focus on the saved row");
      await keys.press("Enter");
      await page.getByTestId("transaction-detail").getByRole("button", { name: "Splitsen" }).waitFor();
      await reach(keys, "Splitsen");
      await keys.press("Enter");
      const dialog = page.getByTestId("split-editor");
      await dialog.waitFor();
      // The parts are read when the dialog opens; their arrival puts the focus on the first part.
      await eventually(async () => (await dialog.getByTestId("split-row").count()) === 2, "the parts shown");
      await eventually(async () => (await page.evaluate(() => document.activeElement?.closest('[data-testid="split-row"]') !== null)), "focus on the first part");
      // The second part: its category by typing, its amount, and Enter saves.
      await keys.until(
        () => document.activeElement?.tagName === "SELECT" && document.activeElement.closest('[data-testid="split-row"]') === document.querySelectorAll('[data-testid="split-row"]')[1],
        { what: "the second part's category" },
      );
      await keys.type("Huu");
      await keys.press("Tab");
      await keys.type("30");
      await keys.press("Enter");
      await dialog.waitFor({ state: "detached" });
      await eventually(async () => (await focusedName(page)) === "Splitsing bewerken" || (await focusedName(page)) === "Splitsen", `focus back on the split button (${await focusedName(page)})`);
      const count = keys.count;
      // Escape closes the split dialog and hands the focus back to the button that opened it.
      await keys.press("Enter");
      await dialog.waitFor();
      await keys.press("Escape");
      await dialog.waitFor({ state: "detached" });
      equal(await focusedName(page), "Splitsing bewerken", "Escape returns to the split button");

      const month = new Date();
      const tx = (await bridge.invoke("list_transactions", { personId: 1, year: month.getFullYear(), month: month.getMonth() + 1 })).value.find((t) => t.counterparty === "Hotel");
      ok(tx, "the transaction is saved");
      equal([tx.amount, tx.category_id], [10000, idOf("Boodschappen")], "amount and category");
      const parts = (await bridge.invoke("get_transaction_splits", { transactionId: tx.id })).value;
      equal(parts.map((p) => [p.category_id, p.amount]), [[idOf("Boodschappen"), 7000], [idOf("Huur"), 3000]], "the split");
      const tags = (await bridge.invoke("get_transaction_tags", { transactionId: tx.id })).value;
      equal(tags.map((t) => t.id), [tag.id], "the tag");
      log(`       keys: add a transaction with a split and a tag ${count}`);
    },
  },
  {
    name: "reviews and commits an import, keys counted from the staged file",
    async run({ page, url, bridge, log, artefacts }) {
      await oneAccount(bridge);
      await openPage(page, url, bridge);
      const keys = countedKeys(page);
      await openByTab(keys, "Importeren");
      await page.getByRole("heading", { name: "Importeren", exact: true }).waitFor();
      // The file chooser is the desktop's own dialog: the file is handed to it, the rest is keys.
      await eventually(async () => (await page.locator("#import-account").inputValue()) !== "", "account selected");
      await page.getByTestId("file-chooser").setInputFiles(path.join(fixtures, "rabobank.csv"));
      await page.getByTestId("staging-grid").waitFor();
      await eventually(async () => (await page.getByTestId("staged-row").count()) === 3, "three rows");
      const batch = bridge.commandsNamed("get_staged_rows").at(-1).args.batchId;
      const staged = async () => (await bridge.invoke("get_staged_rows", { batchId: batch })).value;
      // Each row: its category typed, Enter takes it, Enter confirms the row and goes to the next open one.
      for (const [who, typed] of [["Caf", "Abo"], ["Kruidvat", "Boo"], ["Zonnetje", "Sal"]]) {
        await eventually(async () => (await page.locator('[data-testid="staged-row"][data-active="true"]').innerText()).includes(who), `${who} active`);
        await keys.type(typed);
        await page.getByTestId("option-list").waitFor();
        await keys.press("Enter");
        await page.getByTestId("option-list").waitFor({ state: "detached" });
        await keys.press("Enter");
        await eventually(async () => (await staged()).find((r) => r.raw_counterparty.includes(who)).is_confirmed, `${who} confirmed`);
      }
      // Escape leaves the rows; Shift+Tab goes back from the grid to the batch's buttons, Enter imports.
      await keys.press("Escape");
      equal(await page.locator('[data-testid="staged-row"][data-active="true"]').count(), 0, "no active row");
      const [probe, arg] = named("Importeren 3");
      await keys.until(probe, { arg, key: "Shift+Tab", limit: 10, what: '"Importeren 3"' });
      await shootThemes(page, artefacts, "import-keyboard-commit-nl");
      await keys.press("Enter");
      await page.getByTestId("import-done").waitFor();
      equal(await focusedName(page), "Transacties bekijken", "the focus is on what comes next");
      await shootThemes(page, artefacts, "import-keyboard-done-nl");
      const count = keys.count;
      equal((await bridge.invoke("list_import_batches", { personId: 1 })).value?.length ?? 1, 1, "one batch committed");
      log(`       keys: review and commit an import ${count}`);
    },
  },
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
  {
    name: "switches the profile, runs the catch-up and makes and restores a restore point, keys counted",
    async run({ page, url, bridge, log }) {
      const bram = (await bridge.invoke("create_person", { name: "Bram" })).value;
      const account = (await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).value;
      const now = new Date();
      const start = new Date(now.getFullYear(), now.getMonth() - 1, 1);
      ok(
        (
          await bridge.invoke("create_recurring", {
            personId: 1, name: "Sportschool", flowType: "outflow", categoryId: 4, amount: 3500, billingCycle: "monthly", billingDay: 1,
            startDate: `${start.getFullYear()}-${String(start.getMonth() + 1).padStart(2, "0")}-01`, endDate: null, accountId: account.id, autoCreate: true,
          })
        ).ok,
        "recurring item",
      );
      await openPage(page, url, bridge);
      const keys = countedKeys(page);
      const counts = {};

      // The catch-up: its screen, its button, and the dialog's confirmation.
      await openByTab(keys, "Periodiek");
      await page.getByRole("button", { name: "Achterstand inhalen" }).waitFor();
      await reach(keys, "Achterstand inhalen");
      await eventually(async () => (await page.getByRole("button", { name: "Achterstand inhalen" }).getAttribute("aria-disabled")) !== "true", "plan loaded");
      await keys.press("Enter");
      await page.getByRole("dialog").waitFor();
      await reach(keys, "Bevestigen en aanmaken");
      await keys.press("Enter");
      await page.getByTestId("catchup-success").waitFor();
      counts.catchup = keys.count;

      // A restore point, made and restored from the settings in the profile menu.
      keys.reset();
      await reach(keys, "MeProfiel".replace("MeProfiel", (await page.getByTestId("profile-button").innerText()).replace(/\s+/g, "")));
      await keys.press("Enter");
      await reachMenuItem(keys, "Instellingen");
      await keys.press("Enter");
      await page.getByTestId("restore-points").waitFor();
      await reach(keys, "Herstelpunt maken");
      const before = (await bridge.invoke("list_backups")).value.length;
      await keys.press("Enter");
      await eventually(async () => (await bridge.invoke("list_backups")).value.length === before + 1, "a restore point made");
      counts.snapshot = keys.count;
      // The list shows the new restore point before the walk down it starts.
      await page.getByTestId("restore-point").filter({ hasText: "Zelf gemaakt" }).first().waitFor();
      keys.reset();
      // The restore point just made, not the one the start made: Tab goes down the list to its button.
      await keys.until(
        () =>
          document.activeElement?.textContent?.trim() === "Terugzetten" &&
          document.activeElement.closest('[data-testid="restore-point"]')?.textContent?.includes("Zelf gemaakt") === true,
        { what: "the made restore point's button" },
      );
      await keys.press("Enter");
      const dialog = page.getByRole("dialog");
      await dialog.waitFor();
      await reach(keys, "Terugzetten");
      // The restore restarts the application, which loads the page anew: a mark on this page tells the two apart.
      await page.evaluate(() => {
        window.beforeRestore = true;
      });
      await keys.press("Enter");
      await eventually(() => bridge.commandsNamed("restore_backup").length === 1, "restored");
      counts.restore = keys.count;

      // Another profile, from the profile menu of the page as it came back.
      await eventually(() => bridge.restarts === 1, "the application restarted", 15_000);
      const anew = async () => {
        try {
          return (await page.evaluate(() => window.beforeRestore)) !== true;
        } catch {
          // The page is between two documents.
          return false;
        }
      };
      await eventually(anew, "the page loaded anew", 15_000);
      await eventually(async () => (await page.getByTestId("profile-name").innerText()) === "Me", "page up again");
      await eventually(() => bridge.streams.size > 0, "event stream connected again");
      keys.reset();
      await reach(keys, "MeProfiel".replace("MeProfiel", (await page.getByTestId("profile-button").innerText()).replace(/\s+/g, "")));
      await keys.press("Enter");
      await page.getByRole("menu").waitFor();
      await reachMenuItem(keys, "BBram");
      await keys.press("Enter");
      await eventually(async () => (await page.getByTestId("profile-name").innerText()) === "Bram", "Bram active");
      counts.profile = keys.count;
      equal(Number((await bridge.invoke("get_settings")).value.values.last_active_person_id), bram.id, "the switch is stored");
      log(`       keys: run the catch-up ${counts.catchup}, make a restore point ${counts.snapshot}, restore it ${counts.restore}, switch profile ${counts.profile}`);
    },
  },
];
