// What one write costs in commands against the real backend, with the screens a person would have open: the
// overview is built at start and stays built, hidden, while another screen is shown. After a write each answer the
// shown screen reads and the write made stale is loaded once; the hidden overview loads nothing until it is shown.
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

const NOW = new Date();
const YEAR = NOW.getFullYear();
const MONTH = NOW.getMonth() + 1;
const countOf = (names) => names.reduce((counts, name) => ({ ...counts, [name]: (counts[name] ?? 0) + 1 }), {});
const sorted = (counts) => Object.fromEntries(Object.entries(counts).sort(([a], [b]) => a.localeCompare(b)));

async function start(page, url, bridge) {
  // The tests of this file share one data folder: the account is made once.
  if ((await bridge.invoke("list_accounts", { personId: 1 })).value.length === 0) {
    ok((await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).ok, "account");
  }
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await eventually(() => bridge.streams.size > 0, "event stream connected");
  await page.getByTestId("overview").waitFor();
}

async function open(page, bridge, label) {
  await page.locator("aside nav button", { hasText: label }).click();
  await eventually(() => bridge.pending.size === 0, `${label} settled`);
}

/** Counts the page's commands from `act` until every one has answered and the change event was heard. */
async function measure(page, bridge, event, act) {
  await page.evaluate((name) => {
    window.__heard = 0;
    window.addEventListener("tarnovelle:event", (e) => {
      if (e.detail?.event === name) window.__heard += 1;
    });
  }, event);
  const before = bridge.requests.length;
  await act();
  await eventually(() => page.evaluate(() => window.__heard >= 1), `${event} heard`);
  await eventually(() => bridge.pending.size === 0, "every command answered");
  // Nothing more follows once everything has answered: a second look finds the same count.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await eventually(() => bridge.pending.size === 0, "still settled");
  const requests = bridge.requests.slice(before);
  // Each answer at most once: no command is sent twice with the same arguments.
  const keys = requests.map((r) => `${r.cmd} ${JSON.stringify(r.args)}`);
  equal(keys.filter((k, i) => keys.indexOf(k) !== i), [], "no answer loaded twice");
  return requests.map((r) => r.cmd);
}

export const tests = [
  {
    name: "one transaction save sends the create and loads the shown month once",
    async run({ page, url, bridge, log }) {
      await start(page, url, bridge);
      await open(page, bridge, "Transacties");
      await eventually(async () => (await page.getByTestId("transaction-list").innerText()) !== "Laden...", "list shown");
      const sent = await measure(page, bridge, "transactions:created", async () => {
        await page.getByRole("button", { name: "+ Toevoegen" }).click();
        const form = page.getByTestId("transaction-form");
        await form.getByLabel("Bedrag (€)").fill("12,50");
        await form.getByRole("button", { name: "Toevoegen" }).click();
        await form.waitFor({ state: "detached" });
        await eventually(async () => (await page.getByTestId("transaction-row").count()) === 1, "one row");
      });
      log(`       commands for one transaction save: ${sent.length} ${JSON.stringify(sorted(countOf(sent)))}`);
      equal(sent.slice(0, 2), ["check_manual_duplicates", "create_transaction"], "the check, then the create");
      const expected = countOf(["check_manual_duplicates", "create_transaction", "list_transactions", "get_monthly_totals", "batch_transaction_tags"]);
      equal(sorted(countOf(sent)), sorted(expected), "each stale answer of the shown screen once, nothing for the hidden overview");

      // The overview, shown again, loads what the save made stale, once.
      const shown = await measure(page, bridge, "transactions:created", async () => {
        await page.evaluate(() => (window.__heard = 1));
        await page.locator("aside nav button", { hasText: "Overzicht" }).click();
        await page.getByTestId("overview").waitFor();
      });
      log(`       commands for showing the overview again: ${shown.length} ${JSON.stringify(sorted(countOf(shown)))}`);
      equal(sorted(countOf(shown)), sorted(countOf(["get_yearly_totals", "get_category_totals", "commitment_month_deltas"])), "the overview's stale answers once");
    },
  },
  {
    name: "one budget save stores the cell and loads the planner's budgets once",
    async run({ page, url, bridge, log }) {
      await start(page, url, bridge);
      await open(page, bridge, "Planner");
      await page.getByTestId("planner-grid").waitFor();
      const rent = (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === "Huur").id;
      const sent = await measure(page, bridge, "budgets:updated", async () => {
        const cell = page.getByTestId(`cell-${rent}-${MONTH}`);
        await cell.click();
        await cell.getByRole("textbox").fill("800");
        await cell.getByRole("textbox").press("Enter");
        await eventually(async () => (await cell.innerText()) === "€800,00", "the cell shows the plan");
      });
      log(`       commands for one budget save: ${sent.length} ${JSON.stringify(sorted(countOf(sent)))}`);
      equal(sent[0], "set_budget", "the write first");
      // The planner reads the budgets of the shown year and of each earlier planning year: each is loaded once.
      const years = bridge.requests.filter((r) => r.cmd === "list_budgets_for_year").length > 0 ? sent.filter((c) => c === "list_budgets_for_year").length : 0;
      ok(years >= 1, "the shown year's budgets loaded again");
      equal(sorted(countOf(sent.filter((c) => c !== "list_budgets_for_year"))), { set_budget: 1 }, "nothing else, nothing for the hidden overview");
    },
  },
  {
    name: "one import commit loads the shown screen's stale answers once",
    async run({ page, url, bridge, dataDir, log }) {
      await start(page, url, bridge);
      await open(page, bridge, "Transacties");
      await open(page, bridge, "Importeren");
      await page.getByRole("heading", { name: "Importeren", exact: true }).waitFor();
      await eventually(async () => (await page.locator("#import-account").inputValue()) !== "", "account selected");
      const day = `${YEAR}${String(MONTH).padStart(2, "0")}01`;
      const file = path.join(dataDir, "one-line.csv");
      await writeFile(
        file,
        [
          '"Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag"',
          `"${day}";"Albert Heijn 1234";"NL01INGB0001234567";"NL02RABO0009876543";"BA";"Af";"38,12";"Betaalautomaat";"Pasvolgnr: 001";"1.000,00";""`,
          "",
        ].join("\r\n"),
      );
      await page.getByTestId("file-chooser").setInputFiles(file);
      await page.getByTestId("staging-grid").waitFor();
      await eventually(async () => (await page.getByTestId("staged-row").count()) === 1, "one staged row");
      await page.keyboard.type("bood");
      await page.getByTestId("option-list").getByText("Boodschappen").waitFor();
      await page.keyboard.press("Enter");
      await page.keyboard.press("Enter");
      await eventually(async () => (await page.getByTestId("import-summary").innerText()).includes("1 bevestigd"), "confirmed");
      await eventually(() => bridge.pending.size === 0, "review settled");
      const sent = await measure(page, bridge, "transactions:created", async () => {
        await page.getByRole("button", { name: "Importeren 1" }).click();
        await page.getByTestId("import-done").waitFor();
      });
      log(`       commands for one import commit: ${sent.length} ${JSON.stringify(sorted(countOf(sent)))}`);
      ok(sent.includes("commit_import"), "the commit was sent");
      const loads = sent.filter((name) => !["check_import_start_year", "commit_import", "set_staged_rows"].includes(name));
      // The account now remembers the number it was imported from, which the shown import screen reads: its
      // accounts load once; the hidden transactions and overview screens load nothing.
      equal(loads, ["list_accounts"], "the hidden transactions and overview screens load nothing");
    },
  },
];
