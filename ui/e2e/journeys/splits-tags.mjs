// Splits and tags of saved transactions against the real ledger: the split dialog and its display, the
// split-locked edit, tags chosen in the form, the tag filter, and the tags tab with its totals.
import path from "node:path";
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const now = new Date();
const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
const rows = (page) => page.getByTestId("transaction-row");
const cards = (page) => page.getByTestId("tag-card");

async function setUp(bridge, language) {
  await skipWizard(bridge);
  ok((await bridge.invoke("update_setting", { key: "language", value: language })).ok, "language");
  const accounts = (await bridge.invoke("list_accounts", { personId: 1 })).value;
  if (accounts.length > 0) return accounts[0];
  return (await bridge.invoke("create_account", { personId: 1, name: "Main", bankName: "", accountType: "current" })).value;
}

async function addTransaction(bridge, account, over) {
  const made = await bridge.invoke("create_transaction", {
    cmd: { person_id: 1, account_id: account.id, date: today, flow_type: "outflow", category_id: 2, amount: 10000, description: null, counterparty: null, is_refund: false, ...over },
  });
  ok(made.ok, `made: ${JSON.stringify(made)}`);
  return made.value;
}

async function openScreen(page, url, navLabel, tabLabel) {
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await page.locator("aside nav button", { hasText: navLabel }).click();
  await page.getByRole("tab", { name: tabLabel }).waitFor();
}

export const tests = [
  {
    name: "splits a transaction, shows the split, refuses an amount change with split_locked, and removes the split",
    async run({ page, url, bridge, artefacts }) {
      const account = await setUp(bridge, "en");
      const tx = await addTransaction(bridge, account, { counterparty: "Supermarket" });
      await openScreen(page, url, "Transactions", "Transactions");
      const row = rows(page).filter({ hasText: "Supermarket" });
      await row.click();
      const detail = page.getByTestId("transaction-detail");
      await detail.getByRole("button", { name: "Split", exact: true }).click();

      const dialog = page.getByRole("dialog", { name: "Split transaction" });
      await dialog.waitFor();
      equal(await dialog.getByLabel("Remainder (auto)").inputValue(), "100,00", "the whole amount remains");
      const second = dialog.getByTestId("split-row").nth(1);
      await second.getByRole("combobox").selectOption({ label: "Huur" });
      await second.getByRole("textbox").fill("30");
      equal(await dialog.getByLabel("Remainder (auto)").inputValue(), "70,00", "remainder follows the typed part");
      await page.screenshot({ path: path.join(artefacts, "split-editor-en-light.png") });
      await dialog.getByRole("button", { name: "Save split" }).click();
      await dialog.waitFor({ state: "detached" });

      const parts = (await bridge.invoke("get_transaction_splits", { transactionId: tx.id })).value;
      equal(
        parts.map((p) => [p.category_id, p.amount]),
        [
          [2, 7000],
          [3, 3000],
        ],
        "parts stored",
      );
      await eventually(async () => (await row.getByTestId("split-cell").count()) === 1, "the row shows the split");
      equal(await row.getByTestId("split-cell").getAttribute("title"), "Boodschappen, Huur", "split categories in the tooltip");
      await eventually(async () => (await detail.getByTestId("split-breakdown").innerText()).includes("€30,00"), "breakdown read");
      ok((await detail.getByTestId("split-breakdown").innerText()).includes("€70,00"), "both parts listed");
      await shootThemes(page, artefacts, "transactions-split-en");

      // The category filter finds a split transaction through any of its parts.
      await page.getByRole("button", { name: "Filters" }).click();
      await page.getByLabel("All categories").selectOption({ label: "Huur" });
      await eventually(async () => (await rows(page).count()) === 1, "filtered by a split category");
      await page.getByRole("button", { name: "Clear filters" }).click();

      // An amount change of a split transaction is refused with its own text; the form stays open.
      await detail.getByRole("button", { name: "Edit", exact: true }).click();
      const form = page.getByTestId("transaction-form");
      await form.getByLabel("Amount (€)").fill("120,00");
      await form.getByRole("button", { name: "Save" }).click();
      await eventually(
        async () => (await form.getByRole("alert").innerText().catch(() => "")) === "This transaction is split. Remove the split before changing its amount or type.",
        "split_locked shown",
      );
      await page.screenshot({ path: path.join(artefacts, "transactions-split-locked-en-light.png") });
      await form.getByRole("button", { name: "Cancel" }).click();
      equal((await bridge.invoke("list_transactions", { personId: 1, year: now.getFullYear(), month: now.getMonth() + 1 })).value[0].amount, 10000, "amount unchanged");

      if ((await row.getAttribute("aria-expanded")) !== "true") await row.click();
      await detail.getByRole("button", { name: "Edit split" }).click();
      await dialog.waitFor();
      // The dialog asks for the stored parts when it opens; their rows follow the answer.
      await eventually(async () => (await dialog.getByTestId("split-row").count()) === 2, "opens with the saved parts");
      await dialog.getByRole("button", { name: "Remove split" }).click();
      await dialog.waitFor({ state: "detached" });
      await eventually(async () => (await row.getByTestId("split-cell").count()) === 0, "no longer split");
      equal((await bridge.invoke("get_transaction_splits", { transactionId: tx.id })).value, [], "split removed");
    },
  },
  {
    name: "tags: created in the tab, chosen in the form, shown as chips, filtered by, and summed in the tab",
    async run({ page, url, bridge, artefacts }) {
      const account = await setUp(bridge, "nl");
      await openScreen(page, url, "Transacties", "Tags");
      await page.getByRole("tab", { name: "Tags" }).click();
      const tab = page.getByTestId("tags-tab");
      await tab.getByText("Nog geen tags. Maak er een aan om transacties te groeperen.").waitFor();
      await tab.getByRole("button", { name: "+ Nieuwe tag" }).click();
      const tagForm = tab.getByTestId("tag-form");
      ok(await tagForm.getByRole("button", { name: "Toevoegen" }).isDisabled(), "a blank name cannot be sent");
      await tagForm.getByLabel("Naam van de tag").fill("Vakantie");
      await tagForm.getByRole("button", { name: "Toevoegen" }).click();
      await eventually(async () => (await cards(page).count()) === 1, "the tag is listed");
      ok((await cards(page).first().innerText()).includes("0 transacties"), "no transactions yet");

      // A tag chosen in the add form is written after the save and shown on the new row at once.
      await page.getByRole("tab", { name: "Transacties" }).click();
      await page.getByRole("button", { name: "+ Toevoegen" }).click();
      const form = page.getByTestId("transaction-form");
      await form.getByLabel("Bedrag (€)").fill("40");
      await form.getByLabel("Tegenpartij").fill("Hotel");
      await form.getByRole("button", { name: "Vakantie" }).click();
      await form.getByRole("button", { name: "Toevoegen" }).click();
      await form.waitFor({ state: "detached" });
      const hotel = rows(page).filter({ hasText: "Hotel" });
      await eventually(async () => (await hotel.getByTestId("tag-chip").count()) === 1, "chip on the saved row");

      const before = await rows(page).count();
      const tag = (await bridge.invoke("list_tags", { personId: 1 })).value[0];
      const income = await addTransaction(bridge, account, { flow_type: "inflow", category_id: 1, amount: 1000, counterparty: "Reisbureau" });
      ok((await bridge.invoke("set_transaction_tags", { transactionId: income.id, tagIds: [tag.id] })).ok, "second tagged");
      await addTransaction(bridge, account, { amount: 555, counterparty: "Bakker" });
      await eventually(async () => (await rows(page).count()) === before + 2, "two more rows");
      await eventually(async () => (await rows(page).filter({ hasText: "Reisbureau" }).getByTestId("tag-chip").count()) === 1, "chip after an outside change");

      await page.getByRole("button", { name: "Filters" }).click();
      await page.getByLabel("Alle tags").selectOption({ label: "Vakantie" });
      await eventually(async () => (await rows(page).count()) === 2, "tag filter");
      equal(await page.getByTestId("count-line").innerText(), "2 transacties (gefilterd)", "count line");
      await shootThemes(page, artefacts, "transactions-tags-nl");
      await page.getByRole("button", { name: "Filters wissen" }).click();

      await page.getByRole("tab", { name: "Tags" }).click();
      const card = cards(page).first();
      await eventually(async () => (await card.innerText()).includes("2 transacties"), "count in the card");
      ok((await card.innerText()).includes("−€30,00"), `net of 10,00 in and 40,00 out (${await card.innerText()})`);
      await card.getByRole("button", { name: /Vakantie/ }).click();
      await eventually(async () => (await card.getByTestId("tag-transactions").locator("li").count()) === 2, "the tag's transactions");
      const figures = await card.innerText();
      ok(figures.includes("€40,00") && figures.includes("€10,00"), `spent and received (${figures})`);
      await shootThemes(page, artefacts, "tags-tab-nl");

      await card.getByRole("button", { name: "Bewerken" }).click();
      await tab.getByTestId("tag-form").getByLabel("Naam van de tag").fill("Vakantie Rome");
      await tab.getByTestId("tag-form").getByRole("button", { name: "Opslaan" }).click();
      await eventually(async () => (await cards(page).first().innerText()).includes("Vakantie Rome"), "renamed");

      const header = cards(page).first().getByRole("button", { name: /Vakantie Rome/ });
      equal(await header.getAttribute("aria-expanded"), "true", "the edited tag stays expanded");
      await eventually(async () => (await cards(page).first().getByTestId("tag-transactions").locator("li").count()) === 2, "its list read again");
      await cards(page).first().getByRole("button", { name: "Verwijderen" }).click();
      await page.getByRole("dialog", { name: "Deze tag verwijderen? Je transacties blijven gewoon bestaan." }).getByRole("button", { name: "Verwijderen" }).click();
      await tab.getByText("Nog geen tags. Maak er een aan om transacties te groeperen.").waitFor();
      equal((await bridge.invoke("list_transactions", { personId: 1, year: now.getFullYear(), month: now.getMonth() + 1 })).value.length, before + 2, "transactions kept");
    },
  },
  {
    name: "the screen in English and Dutch, light and dark (screenshots)",
    async run({ page, url, bridge, artefacts }) {
      const account = await setUp(bridge, "en");
      await addTransaction(bridge, account, { amount: 2599, counterparty: "Book shop", description: "Two novels" });
      await addTransaction(bridge, account, { flow_type: "inflow", category_id: 1, amount: 250000, counterparty: "Employer" });
      await addTransaction(bridge, account, { amount: 1000, counterparty: "Shoe shop", is_refund: true });
      await openScreen(page, url, "Transactions", "Transactions");
      await eventually(async () => (await rows(page).count()) >= 3, "rows");
      await rows(page).filter({ hasText: "Book shop" }).click();
      await shootThemes(page, artefacts, "transactions-en");
      ok((await rows(page).filter({ hasText: "Shoe shop" }).innerText()).includes("+€10,00"), "a refund reads as plus in its row");
      ok((await rows(page).filter({ hasText: "Book shop" }).innerText()).includes("Boodschappen"), "category cell");
      await bridge.invoke("update_setting", { key: "language", value: "nl" });
      await page.reload();
      await page.locator("aside nav button", { hasText: "Transacties" }).click();
      await page.getByRole("tab", { name: "Transacties" }).waitFor();
      await eventually(async () => (await rows(page).count()) >= 3, "rows");
      await shootThemes(page, artefacts, "transactions-nl");
    },
  },
];
