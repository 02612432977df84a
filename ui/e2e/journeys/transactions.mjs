// The transaction form and its save flow against the real ledger: amounts, one save per submit, the duplicate
// and start-year dialogs, transfers with a destination account, and deletion.
import path from "node:path";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

const listed = async (bridge) => {
  const now = new Date();
  return (await bridge.invoke("list_transactions", { personId: 1, year: now.getFullYear(), month: now.getMonth() + 1 })).value;
};
const rows = (page) => page.getByTestId("transaction-row");

async function openTransactions(page, url, bridge) {
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await page.locator("aside nav button", { hasText: "Transacties" }).click();
  await page.getByRole("tab", { name: "Transacties" }).waitFor();
}

async function openAddForm(page) {
  await page.getByRole("button", { name: "+ Toevoegen" }).click();
  return page.getByTestId("transaction-form");
}

/** Opens the add form and types 7,77 for the baker; with the number of this month's transactions before. */
async function fillBakerForm(page, url, bridge) {
  const before = (await listed(bridge)).length;
  await openTransactions(page, url, bridge);
  const form = await openAddForm(page);
  await form.getByLabel("Bedrag (€)").fill("7,77");
  await form.getByLabel("Tegenpartij").fill("Bakker");
  return { before, form };
}

export const tests = [
  {
    name: "adds a transaction typed as 1.234,56 with the only account preselected",
    async run({ page, url, bridge, artefacts }) {
      ok((await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).ok, "account");
      await openTransactions(page, url, bridge);
      const form = await openAddForm(page);
      equal(await form.getByLabel("Rekening").locator("option:checked").innerText(), "Betaal (ING)", "the only account chosen");
      equal(await form.getByLabel("Bedrag (€)").evaluate((el) => el === document.activeElement), true, "amount focused");
      await form.getByLabel("Bedrag (€)").fill("1.234,56");
      await form.getByLabel("Tegenpartij").fill("  Albert Heijn  ");
      await page.screenshot({ path: path.join(artefacts, "transactions-form-nl-light.png") });
      await form.getByRole("button", { name: "Toevoegen" }).click();
      await form.waitFor({ state: "detached" });
      await eventually(async () => (await rows(page).count()) === 1, "one row");
      ok((await rows(page).first().innerText()).includes("−€1.234,56"), "row amount");
      const [tx] = await listed(bridge);
      equal([tx.amount, tx.counterparty, tx.category_id, tx.flow_type], [123456, "Albert Heijn", 2, "outflow"], "stored");
      await page.locator("html").evaluate((html) => html.setAttribute("data-theme", "dark"));
      await page.waitForTimeout(500);
      await page.screenshot({ path: path.join(artefacts, "transactions-added-nl-dark.png") });
      await page.locator("html").evaluate((html) => html.removeAttribute("data-theme"));
    },
  },
  {
    name: "a double click on save creates one transaction",
    async run({ page, url, bridge }) {
      const { before, form } = await fillBakerForm(page, url, bridge);
      await form.getByRole("button", { name: "Toevoegen" }).dblclick();
      await form.waitFor({ state: "detached" });
      await page.waitForTimeout(500);
      equal((await listed(bridge)).length, before + 1, "exactly one new transaction");
    },
  },
  {
    name: "the duplicate dialog: review again keeps the values, save anyway saves",
    async run({ page, url, bridge }) {
      const { before, form } = await fillBakerForm(page, url, bridge);
      await form.getByRole("button", { name: "Toevoegen" }).click();
      const dialog = page.getByRole("alertdialog", { name: "Mogelijk dubbel" });
      await dialog.waitFor();
      ok((await dialog.getByTestId("duplicate-match").first().innerText()).includes("zelfde dag"), "same-day note");
      await dialog.getByRole("button", { name: "Nog eens bekijken" }).click();
      await dialog.waitFor({ state: "detached" });
      equal(await form.getByLabel("Bedrag (€)").inputValue(), "7,77", "values kept");
      await form.getByRole("button", { name: "Toevoegen" }).click();
      await dialog.getByRole("button", { name: "Toch opslaan" }).click();
      await form.waitFor({ state: "detached" });
      equal((await listed(bridge)).length, before + 1, "saved anyway");
    },
  },
  {
    name: "the start-year dialog: extend and save, or save anyway",
    async run({ page, url, bridge }) {
      ok((await bridge.invoke("update_person", { id: 1, name: "Me", planningStartYear: 2021 })).ok, "start year 2021");
      await openTransactions(page, url, bridge);
      for (const [date, action] of [
        ["2020-05-04", "Toch opslaan"],
        ["2019-05-04", "Verleng tot 2019 en sla op"],
      ]) {
        const form = await openAddForm(page);
        await form.getByLabel("Datum").fill(date);
        await form.getByLabel("Bedrag (€)").fill("3,00");
        await form.getByLabel("Tegenpartij").fill(`Oud ${date}`);
        await form.getByRole("button", { name: "Toevoegen" }).click();
        const dialog = page.getByRole("dialog", { name: "Datum vóór je startjaar" });
        await dialog.waitFor();
        ok((await dialog.innerText()).includes(`(${date.slice(0, 4)})`) && (await dialog.innerText()).includes("(2021)"), "years named");
        await dialog.getByRole("button", { name: action }).click();
        await form.waitFor({ state: "detached" });
      }
      const me = (await bridge.invoke("list_persons")).value.find((p) => p.id === 1);
      equal(me.planning_start_year, 2019, "start year extended to 2019");
      const saved = (await bridge.invoke("list_transactions_year", { personId: 1, year: 2020 })).value;
      ok(saved.some((tx) => tx.counterparty === "Oud 2020-05-04"), "saved anyway before the start year");
    },
  },
  {
    name: "a transfer asks for and sends its destination account",
    async run({ page, url, bridge }) {
      ok((await bridge.invoke("create_account", { personId: 1, name: "Spaar", bankName: "", accountType: "savings" })).ok, "second account");
      ok(
        (await bridge.invoke("create_category", { personId: 1, name: "Overboeking", flowTypeGroup: "internal_transfer", scope: "personal", splitRatio: 1, sortOrder: null, color: null })).ok,
        "transfer category",
      );
      await openTransactions(page, url, bridge);
      const form = await openAddForm(page);
      await form.getByLabel("Soort").selectOption("internal_transfer");
      await form.getByLabel("Rekening", { exact: true }).selectOption({ label: "Betaal (ING)" });
      await form.getByLabel("Bedrag (€)").fill("50");
      const submit = form.getByRole("button", { name: "Toevoegen" });
      ok(await submit.isDisabled(), "no destination: disabled");
      const options = await form.getByLabel("Naar rekening").locator("option").allInnerTexts();
      ok(!options.includes("Betaal (ING)"), `the source account is not offered (${options})`);
      await form.getByLabel("Naar rekening").selectOption({ label: "Spaar" });
      await submit.click();
      await form.waitFor({ state: "detached" });
      const transfer = (await listed(bridge)).find((tx) => tx.flow_type === "internal_transfer");
      ok(transfer, "transfer saved");
      const accounts = (await bridge.invoke("list_accounts", { personId: 1 })).value;
      equal(transfer.destination_account_id, accounts.find((a) => a.name === "Spaar").id, "destination sent");
    },
  },
  {
    name: "search, the filters, the totals and the year view narrow and sum the list",
    async run({ page, url, bridge, artefacts }) {
      const tag = (await bridge.invoke("create_tag", { name: "vakantie", color: "#3d8f58", personId: 1 })).value;
      const first = (await listed(bridge)).find((tx) => tx.counterparty === "Albert Heijn");
      ok((await bridge.invoke("set_transaction_tags", { transactionId: first.id, tagIds: [tag.id] })).ok, "tagged");
      await openTransactions(page, url, bridge);
      await eventually(async () => (await rows(page).count()) > 2, "rows shown");
      const all = await rows(page).count();
      ok((await page.getByTestId("totals").innerText()).includes("€1.2"), "totals shown");
      await page.getByLabel("Zoeken").fill("albert");
      await eventually(async () => (await rows(page).count()) === 1, "search narrows");
      equal(await page.getByTestId("count-line").innerText(), '1 transactie met "albert"', "count line");
      ok((await rows(page).first().innerText()).includes("vakantie"), "tag chip");
      await page.getByLabel("Zoeken").fill("");
      await page.getByRole("button", { name: "Filters" }).click();
      await page.getByLabel("Alle tags").selectOption({ label: "vakantie" });
      await eventually(async () => (await rows(page).count()) === 1, "tag filter");
      equal(await page.getByTestId("count-line").innerText(), "1 transactie (gefilterd)", "filtered count line");
      await page.screenshot({ path: path.join(artefacts, "transactions-filters-nl-light.png") });
      await page.getByRole("button", { name: "Filters wissen" }).click();
      await eventually(async () => (await rows(page).count()) === all, "filters cleared");
      await page.getByTestId("period").click();
      await page.getByTitle("Show full year").click();
      await eventually(async () => (await page.getByTestId("period").innerText()) === String(new Date().getFullYear()), "year view");
      await eventually(async () => (await rows(page).count()) >= all, "the year's rows");
    },
  },
  {
    name: "bulk re-categorising by counterparty shows its count and applies it",
    async run({ page, url, bridge }) {
      const account = (await bridge.invoke("list_accounts", { personId: 1 })).value.find((a) => a.name === "Betaal");
      const today = new Date();
      const date = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, "0")}-01`;
      const made = await bridge.invoke("create_transaction", {
        cmd: { person_id: 1, account_id: account.id, date, flow_type: "outflow", category_id: 3, amount: 999, description: null, counterparty: "Bakker", is_refund: false },
      });
      ok(made.ok, `made: ${JSON.stringify(made)}`);
      await openTransactions(page, url, bridge);
      const row = rows(page).filter({ hasText: "Huur" }).filter({ hasText: "Bakker" });
      await row.click();
      await page.getByTestId("transaction-detail").getByRole("button", { name: "Op alle toepassen" }).click();
      const dialog = page.getByRole("dialog", { name: "Categorie toepassen op alles van deze tegenpartij" });
      await eventually(async () => (await dialog.getByTestId("bulk-message").innerText()) !== "…", "count read");
      equal(await dialog.getByTestId("bulk-message").innerText(), "2 transacties van Bakker krijgen deze categorie.", "count");
      await dialog.getByRole("button", { name: "Toepassen" }).click();
      await eventually(async () => (await dialog.getByTestId("bulk-message").innerText()) === "2 transacties bijgewerkt.", "applied");
      await dialog.getByRole("button", { name: "Sluiten" }).click();
      const bakker = (await listed(bridge)).filter((tx) => tx.counterparty === "Bakker");
      equal(bakker.map((tx) => tx.category_id), [3, 3, 3], "all moved");
      await eventually(async () => (await rows(page).filter({ hasText: "Bakker" }).filter({ hasText: "Huur" }).count()) === 3, "list reloaded");
    },
  },
  {
    name: "deletes a transaction after confirmation",
    async run({ page, url, bridge, artefacts }) {
      await openTransactions(page, url, bridge);
      await eventually(async () => (await rows(page).count()) > 0, "rows shown");
      const count = await rows(page).count();
      await rows(page).first().click();
      const detail = page.getByTestId("transaction-detail");
      await detail.getByRole("button", { name: "Verwijderen" }).click();
      const dialog = page.getByRole("dialog", { name: "Deze transactie verwijderen?" });
      await dialog.getByRole("button", { name: "Annuleren" }).click();
      equal(await rows(page).count(), count, "cancel keeps it");
      await page.screenshot({ path: path.join(artefacts, "transactions-detail-nl-light.png") });
      await detail.getByRole("button", { name: "Verwijderen" }).click();
      await dialog.getByRole("button", { name: "Verwijderen" }).click();
      await eventually(async () => (await rows(page).count()) === count - 1, "row gone");
      equal((await listed(bridge)).length, count - 1, "deleted in the ledger");
    },
  },
];
