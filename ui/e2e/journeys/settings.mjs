// The settings screen against the real backend: preferences that apply at once, the data export to a chosen path,
// the vault in a chosen folder, and restore points, each restore reloading the page on the old data.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

async function openSettings(page, url, bridge) {
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await openSettingsView(page);
  await page.getByTestId("settings-screen").waitFor();
  await page.getByTestId("restore-points").waitFor();
}

async function openSettingsView(page) {
  await page.getByTestId("profile-button").click();
  await page.getByRole("menuitem", { name: /^(Instellingen|Settings)$/ }).click();
}

/** Runs the action that restarts the application and waits until the page has loaded anew on the new backend. */
async function expectRestart(page, bridge, action) {
  const restarts = bridge.restarts;
  await page.evaluate(() => (window.__beforeRestart = true));
  await action();
  await eventually(() => bridge.restarts === restarts + 1 && bridge.host !== null, "the application restarted");
  await eventually(async () => (await page.evaluate(() => window.__beforeRestart === true).catch(() => true)) === false, "the page loaded anew");
  await eventually(async () => (await page.getByTestId("profile-name").innerText().catch(() => "")) === "Me", "the profile shown again");
}

const tagNames = async (bridge) => (await bridge.invoke("list_tags", { personId: 1 })).value.map((t) => t.name).sort();

async function shootPanels(page, artefacts, suffix) {
  for (const id of ["settings-screen", "data-export", "vault-backup", "restore-points"]) {
    await page.getByTestId(id).screenshot({ path: path.join(artefacts, `settings-${id}-${suffix}.png`) });
  }
}

/** One outflow of 1.234,56 this month, made once per data folder. */
async function ensureTransaction(bridge) {
  const today = new Date();
  const month = { personId: 1, year: today.getFullYear(), month: today.getMonth() + 1 };
  if ((await bridge.invoke("list_transactions", month)).value.length > 0) return;
  const account = (await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).value;
  const date = `${month.year}-${String(month.month).padStart(2, "0")}-02`;
  const tx = { person_id: 1, account_id: account.id, date, flow_type: "outflow", category_id: 2, amount: 123456, description: null, counterparty: "Verhuurder", is_refund: false };
  ok((await bridge.invoke("create_transaction", { cmd: tx })).ok, "transaction");
}

const scratch = () => mkdtemp(path.join(os.tmpdir(), "tarnovelle-settings-"));

export const tests = [
  {
    name: "language, number format and theme apply at once; every panel in both languages and themes",
    async run({ page, url, bridge, artefacts }) {
      await ensureTransaction(bridge);
      await openSettings(page, url, bridge);
      // The seeded preferences: Dutch, the shift on at 27, allocated, the Dutch format, day first, light.
      equal(await page.getByRole("switch", { name: "Late inkomsten verschuiven" }).getAttribute("aria-checked"), "true", "shift on");
      equal(await page.getByLabel("Drempeldag").inputValue(), "27", "threshold");
      equal(await page.getByLabel("Berekening spaarquote").locator("option:checked").innerText(), "Toegewezen", "mode");
      equal(await page.getByLabel("Datumnotatie").inputValue(), "DD-MM-YYYY", "date format");
      ok(await page.getByRole("button", { name: "☀ Licht" }).isVisible(), "light theme button");
      equal(await page.getByTestId("app-version").innerText(), "Tarnovelle 0.9.1 · by Brauk", "version");

      // The threshold writes only real days.
      await page.getByLabel("Drempeldag").fill("32");
      await page.getByLabel("Drempeldag").fill("31");
      await eventually(async () => (await bridge.invoke("get_settings")).value.values.late_income_day === "31", "31 written");
      ok(!bridge.commandsNamed("update_setting").some((r) => r.args.key === "late_income_day" && r.args.value !== "31"), "32 never written");
      await page.getByLabel("Datumnotatie").selectOption("YYYY-MM-DD");
      await eventually(async () => (await bridge.invoke("get_settings")).value.values.date_format === "YYYY-MM-DD", "date format stored");

      await shootPanels(page, artefacts, "nl-light");
      await page.getByRole("button", { name: "☀ Licht" }).click();
      equal(await page.locator("html").getAttribute("data-theme"), "dark", "dark at once");
      // The label names the stored theme, so it follows once the write has answered.
      await page.getByRole("button", { name: "☽ Donker" }).waitFor();
      await shootPanels(page, artefacts, "nl-dark");

      // The number format shows on the transactions screen without a reload.
      await page.getByLabel("Getalnotatie").selectOption("de-DE");
      await page.locator("aside nav button", { hasText: "Transacties" }).click();
      await eventually(async () => (await page.getByTestId("transaction-row").first().innerText()).includes("1.234,56 €"), "German format at once");
      await openSettingsView(page);
      await page.getByLabel("Getalnotatie").selectOption("en-GB");
      await page.getByLabel("Taal").selectOption("en");
      await page.getByText("LOCALE", { exact: true }).waitFor();
      for (const heading of ["INCOME", "SAVINGS", "APPEARANCE", "DATA EXPORT", "BACK UP TO ANOTHER LOCATION", "RESTORE POINTS", "ABOUT"]) {
        ok(await page.getByRole("heading", { name: heading, exact: true }).isVisible(), `${heading} in English`);
      }
      await shootPanels(page, artefacts, "en-dark");
      await page.getByRole("button", { name: "☽ Dark" }).click();
      equal(await page.locator("html").getAttribute("data-theme"), null, "light again");
      await page.getByRole("button", { name: "☀ Light" }).waitFor();
      await shootPanels(page, artefacts, "en-light");
      await page.locator("aside nav button", { hasText: "Transactions" }).click();
      await eventually(async () => (await page.getByTestId("transaction-row").first().innerText()).includes("€1,234.56"), "British format at once");
      await page.reload();
      await openSettingsView(page);
      equal(await page.getByLabel("Number format").inputValue(), "en-GB", "stored");
      await bridge.invoke("update_setting", { key: "language", value: "nl" });
    },
  },
  {
    name: "exports transactions as CSV and JSON and budgets as JSON to the chosen path; a cancelled save says so",
    async run({ page, url, bridge }) {
      const folder = await scratch();
      await ensureTransaction(bridge);
      await openSettings(page, url, bridge);
      const panel = page.getByTestId("data-export");

      await panel.getByRole("button", { name: "Exporteer CSV…" }).click();
      await panel.getByText("Geannuleerd — er is niets opgeslagen.").waitFor();
      equal(await panel.getByRole("alert").count(), 0, "no error for a cancelled save");
      await panel.getByText("Geannuleerd — er is niets opgeslagen.").waitFor({ state: "detached", timeout: 5000 });

      const csvPath = path.join(folder, "transacties.csv");
      await bridge.setDialogs({ savePath: csvPath });
      await panel.getByLabel("Omvang:").selectOption("all");
      await panel.getByRole("button", { name: "Exporteer CSV…" }).click();
      await panel.getByTestId("export-saved-path").filter({ hasText: csvPath }).waitFor();
      ok((await panel.innerText()).includes("Opgeslagen in"), "saved-to label");
      const csv = await readFile(csvPath, "utf8");
      ok(csv.split("\n")[1]?.includes(",outflow,") && csv.includes("1234.56"), `the CSV holds the transaction: ${csv.slice(0, 200)}`);
      equal(bridge.commandsNamed("export_transactions_csv_to_file").at(-1).args, { personId: 1, year: null, month: null }, "all sends no period");

      const jsonPath = path.join(folder, "transacties.json");
      await bridge.setDialogs({ savePath: jsonPath });
      await panel.getByLabel("Omvang:").selectOption("month");
      await panel.getByRole("button", { name: "Exporteer JSON…" }).click();
      await panel.getByTestId("export-saved-path").filter({ hasText: jsonPath }).waitFor();
      const json = JSON.parse(await readFile(jsonPath, "utf8"));
      ok(JSON.stringify(json).includes("Verhuurder"), "the JSON holds the transaction");

      const now = new Date();
      const budget = await bridge.invoke("set_budget", { personId: 1, categoryId: 2, year: now.getFullYear(), month: now.getMonth() + 1, plannedAmount: 90000 });
      ok(budget.ok, `budget: ${JSON.stringify(budget)}`);
      const budgetPath = path.join(folder, "budgetten.json");
      await bridge.setDialogs({ savePath: budgetPath });
      await panel.getByRole("button", { name: "Exporteer budgetten…" }).click();
      await panel.getByTestId("export-saved-path").filter({ hasText: budgetPath }).waitFor();
      const budgets = JSON.parse(await readFile(budgetPath, "utf8"));
      equal(budgets.map((b) => [b.category_id, b.planned_amount]), [[2, 90000]], "the month's budget written");
      equal(bridge.commandsNamed("export_budgets_json_to_file").at(-1).args, { personId: 1, year: now.getFullYear(), month: now.getMonth() + 1 }, "budget period");

      // An emptied year is refused, and says only that the export failed.
      await panel.getByLabel("Exportperiode:").nth(1).fill("");
      await panel.getByRole("button", { name: "Exporteer JSON…" }).click();
      await panel.getByRole("alert").filter({ hasText: "Exporteren mislukt" }).waitFor();
      equal(await panel.getByTestId("export-saved-path").count(), 0, "the old path is cleared");

      await panel.getByRole("button", { name: "Pad tonen" }).click();
      ok((await panel.getByTestId("db-path").innerText()).endsWith("corvanest.db"), "database path shown");
      await bridge.setDialogs({});
      await rm(folder, { recursive: true, force: true });
    },
  },
  {
    name: "backs up to a vault folder twice, the second time with nothing new, and restores everything from it",
    async run({ page, url, bridge, artefacts }) {
      const folder = await scratch();
      const made = await bridge.invoke("create_document", {
        personId: 1, transactionId: null, title: "Polis", description: null, docDate: null,
        originalFilename: "polis.txt", mimeType: "text/plain", bytes: [...Buffer.from("polis\n")],
      });
      ok(made.ok, `document: ${JSON.stringify(made)}`);
      ok((await bridge.invoke("create_tag", { name: "Voor", color: null, personId: 1 })).ok, "tag");
      await openSettings(page, url, bridge);
      const panel = page.getByTestId("vault-backup");
      equal(await panel.getByTestId("vault-last").innerText(), "Laatste back-up: Nooit", "never backed up");
      ok(await panel.getByRole("button", { name: "Map kiezen & back-uppen" }).isVisible(), "only the choose button");
      equal(await panel.getByRole("button", { name: "Nu back-uppen" }).count(), 0, "no back up now yet");

      // Cancelling the folder picker does nothing.
      await panel.getByRole("button", { name: "Map kiezen & back-uppen" }).click();
      await page.waitForTimeout(200);
      equal(await panel.getByRole("status").count(), 0, "no message after a cancelled picker");

      await bridge.setDialogs({ pickFolder: folder });
      await panel.getByRole("button", { name: "Map kiezen & back-uppen" }).click();
      await panel.getByText("Back-up gemaakt — 1 nieuw, 0 al bewaard.").waitFor();
      equal(await panel.getByTestId("vault-destination").innerText(), folder, "folder shown");
      ok(!(await panel.getByTestId("vault-last").innerText()).includes("Nooit"), "last backup time shown");
      await panel.getByRole("button", { name: "Nu back-uppen" }).click();
      await panel.getByText("Back-up gemaakt — 0 nieuw, 1 al bewaard.").waitFor();
      await panel.screenshot({ path: path.join(artefacts, "settings-vault-done-nl-light.png") });

      await panel.getByRole("switch", { name: "Hier automatisch back-uppen" }).click();
      await eventually(async () => (await bridge.invoke("get_settings")).value.values.backup_auto === "true", "auto on");

      // Change the data, then restore the vault: the page reloads on the old data.
      ok((await bridge.invoke("create_tag", { name: "Na", color: null, personId: 1 })).ok, "later tag");
      equal(await tagNames(bridge), ["Na", "Voor"], "changed");
      await panel.getByRole("button", { name: "Terugzetten vanuit een back-upmap" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByRole("button", { name: "Annuleren" }).click();
      equal(bridge.commandsNamed("restore_vault_from_folder").length, 0, "cancel sends nothing");
      await panel.getByRole("button", { name: "Terugzetten vanuit een back-upmap" }).click();
      await expectRestart(page, bridge, () => page.getByRole("dialog").getByRole("button", { name: "Terugzetten" }).click());
      equal(await tagNames(bridge), ["Voor"], "the old data is back");

      // A folder holding no vault is refused with the not-found text.
      const empty = await scratch();
      await bridge.setDialogs({ pickFolder: empty });
      await openSettingsView(page);
      const again = page.getByTestId("vault-backup");
      await again.getByRole("button", { name: "Terugzetten vanuit een back-upmap" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "Terugzetten" }).click();
      await again.getByRole("alert").filter({ hasText: "Dit item is niet gevonden. Mogelijk is het verwijderd." }).waitFor();
      await bridge.setDialogs({});
      await rm(folder, { recursive: true, force: true });
      await rm(empty, { recursive: true, force: true });
    },
  },
  {
    name: "makes a restore point and restores it; a refused restore shows its text",
    async run({ page, url, bridge, artefacts }) {
      ok((await bridge.invoke("create_tag", { name: "Herstelpunt", color: null, personId: 1 })).ok, "tag before");
      const before = await tagNames(bridge);
      await openSettings(page, url, bridge);
      const panel = page.getByTestId("restore-points");
      const points = panel.getByTestId("restore-point");
      const count = await points.count();
      await panel.getByRole("button", { name: "Herstelpunt maken" }).click();
      await eventually(async () => (await points.count()) === count + 1 || (count >= 14 && (await points.first().innerText()).includes("Zelf gemaakt")), "listed");
      ok((await points.first().innerText()).includes("Zelf gemaakt"), "the new point on top");
      await panel.screenshot({ path: path.join(artefacts, "settings-restore-points-list-nl-light.png") });

      ok((await bridge.invoke("create_tag", { name: "Later", color: null, personId: 1 })).ok, "tag after");
      await points.first().hover();
      await points.first().getByRole("button", { name: "Terugzetten" }).click();
      const dialog = page.getByRole("dialog");
      ok((await dialog.innerText()).includes("Dit herstelpunt terugzetten"), "confirm title");
      await expectRestart(page, bridge, () => dialog.getByRole("button", { name: "Terugzetten" }).click());
      const restarts = bridge.restarts;
      equal(await tagNames(bridge), before, "the data of the restore point is back");

      // The file of a listed point disappears before it is restored: the panel says so.
      await openSettingsView(page);
      const again = page.getByTestId("restore-points");
      await again.getByTestId("restore-point").first().waitFor();
      const listedPoints = (await bridge.invoke("list_backups")).value;
      await rm(listedPoints[0].path);
      await again.getByTestId("restore-point").first().hover();
      await again.getByTestId("restore-point").first().getByRole("button", { name: "Terugzetten" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "Terugzetten" }).click();
      await again.getByRole("alert").filter({ hasText: "Dit item is niet gevonden. Mogelijk is het verwijderd." }).waitFor();
      equal(bridge.restarts, restarts, "no restart for a refused restore");
      equal(await tagNames(bridge), before, "nothing changed");
      await again.screenshot({ path: path.join(artefacts, "settings-restore-refused-nl-light.png") });
    },
  },
];
