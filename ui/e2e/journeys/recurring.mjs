// The recurring screen against the real backend: an item made in the form, its catch-up reviewed and confirmed
// into transactions that the transactions screen lists, a plan made stale behind the page's back, pause, resume
// and archive, and the commitment made from an expense item.
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const now = new Date();
const iso = (d) => d.toISOString().slice(0, 10);
// The first of the month two months back, in UTC as the form counts: three monthly occurrences are due.
const start = iso(new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() - 2, 1)));

async function openRecurring(page, url, bridge, label = "Periodiek") {
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await page.locator("aside nav button", { hasText: label }).click();
  await page.locator('[data-view="recurring"]').getByRole("heading", { level: 1 }).waitFor();
}

async function itemOf(bridge, name) {
  return (await bridge.invoke("list_recurring", { personId: 1 })).value.find((i) => i.name === name);
}

const card = (page, name) => page.getByTestId("recurring-item").filter({ hasText: name });

export const tests = [
  {
    name: "an item's catch-up is reviewed, survives a stale plan, and its transactions are listed",
    async run({ page, url, bridge, artefacts }) {
      ok((await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).ok, "account");
      await openRecurring(page, url, bridge);
      await page.getByTestId("recurring-empty").waitFor();
      // The list answers before the preview; the summary follows when the preview arrives.
      await eventually(async () => (await page.getByTestId("catchup-summary").innerText()) === "Er staat nu niets open.", "nothing due");

      await page.getByRole("button", { name: "+ Terugkerende post toevoegen" }).click();
      const form = page.getByTestId("recurring-form");
      await form.getByLabel("Bedrag").fill("0");
      await form.getByLabel("Boekingsdag").fill("32");
      await form.getByRole("button", { name: "Opslaan" }).click();
      for (const text of ["Naam is verplicht", "Vul een geldig bedrag in", "De boekingsdag moet tussen 1 en 31 liggen"]) {
        await form.getByText(text).waitFor();
      }
      equal(bridge.commandsNamed("create_recurring").length, 0, "nothing sent while the form has errors");
      await shootThemes(page, artefacts, "recurring-form-errors-nl", { fullPage: true });

      await form.getByLabel("Naam").fill("Huur");
      await form.getByLabel("Categorie").selectOption({ label: "Huur" });
      await form.getByLabel("Rekening").selectOption({ label: "Betaal (ING)" });
      await form.getByLabel("Bedrag").fill("950,00");
      await form.getByLabel("Boekingsdag").fill("1");
      await form.getByLabel("Startdatum").fill(start);
      await form.getByRole("button", { name: "Opslaan" }).click();
      await form.waitFor({ state: "detached" });
      await card(page, "Huur").waitFor();
      ok((await card(page, "Huur").innerText()).includes("€950,00"), "amount on the card");
      await eventually(async () => (await page.getByTestId("catchup-summary").innerText()) === "3 klaar om aan te maken", "three due");
      await shootThemes(page, artefacts, "recurring-nl", { fullPage: true });

      await page.getByRole("button", { name: "Achterstand inhalen" }).click();
      const dialog = page.getByRole("dialog", { name: "Controleer voor het aanmaken" });
      await dialog.waitFor();
      equal(await dialog.getByTestId("catchup-ready-item").count(), 3, "three occurrences listed");
      await shootThemes(page, artefacts, "recurring-catchup-nl", { fullPage: true });

      // Behind the page's back the item's amount changes: the shown plan no longer holds.
      const stored = await itemOf(bridge, "Huur");
      const changed = await bridge.invoke("update_recurring", {
        id: stored.id,
        name: stored.name,
        flowType: stored.flow_type,
        categoryId: stored.category_id,
        amount: 97500,
        billingCycle: stored.billing_cycle,
        billingDay: stored.billing_day,
        startDate: stored.start_date,
        endDate: stored.end_date,
        isActive: true,
        accountId: stored.account_id,
        autoCreate: true,
      });
      ok(changed.ok, `changed elsewhere: ${JSON.stringify(changed.error)}`);
      await dialog.getByRole("button", { name: "Bevestigen en aanmaken" }).click();
      equal(
        await dialog.getByRole("alert").innerText(),
        "Je terugkerende posten zijn gewijzigd sinds dit voorbeeld. Bezig met vernieuwen…",
        "the conflict text",
      );
      await eventually(async () => (await dialog.getByTestId("catchup-ready-item").first().innerText()).includes("€975,00"), "the fresh plan");
      equal(await dialog.getByTestId("catchup-ready-item").count(), 3, "still three occurrences");
      const listed = (await bridge.invoke("list_transactions_year", { personId: 1, year: now.getFullYear() })).value;
      equal(listed.filter((tx) => tx.recurring_id === stored.id).length, 0, "nothing generated from the stale plan");
      await shootThemes(page, artefacts, "recurring-conflict-nl", { fullPage: true });

      await dialog.getByRole("button", { name: "Bevestigen en aanmaken" }).click();
      await dialog.waitFor({ state: "detached" });
      equal(await page.getByTestId("catchup-success").innerText(), "3 transactie(s) aangemaakt.", "success line");
      await eventually(async () => (await page.getByTestId("catchup-summary").innerText()) === "Er staat nu niets open.", "nothing due any more");
      const confirmed = bridge.commandsNamed("run_recurring_catchup").at(-1).args.confirmed;
      equal(confirmed.map((c) => c.amount), [97500, 97500, 97500], "the fresh plan was confirmed");
      equal(Object.keys(confirmed[0]).sort(), ["account_id", "amount", "category_id", "date", "effective_date", "flow_type", "name", "period", "recurring_id"], "the confirmed fields");

      // The transactions screen lists this month's generated payment.
      await page.locator("aside nav button", { hasText: "Transacties" }).click();
      const row = page.getByTestId("transaction-row").filter({ hasText: "Huur" });
      await eventually(async () => (await row.count()) === 1, "the generated transaction is listed");
      ok((await row.innerText()).includes("−€975,00"), "its amount");
      const all = (await bridge.invoke("list_transactions_year", { personId: 1, year: now.getFullYear() })).value;
      const previousYear = (await bridge.invoke("list_transactions_year", { personId: 1, year: now.getFullYear() - 1 })).value;
      equal([...all, ...previousYear].filter((tx) => tx.recurring_id === stored.id).length, 3, "three transactions generated");

      // A second run finds nothing: the dialog says so.
      await page.locator("aside nav button", { hasText: "Periodiek" }).click();
      await page.getByRole("button", { name: "Achterstand inhalen" }).click();
      await dialog.getByText("Er is niets klaar om aan te maken.").waitFor();
      await dialog.getByRole("button", { name: "Annuleren" }).click();
      await dialog.waitFor({ state: "detached" });
    },
  },
  {
    name: "pause, resume, the commitment of an expense item, and archive",
    async run({ page, url, bridge, artefacts }) {
      await bridge.invoke("update_setting", { key: "language", value: "en" });
      await openRecurring(page, url, bridge, "Recurring");
      const rent = card(page, "Huur");
      await rent.getByRole("button", { name: "Pause" }).click();
      await rent.getByText("Paused").waitFor();
      equal((await itemOf(bridge, "Huur")).is_active, false, "paused in the backend");
      await rent.getByRole("button", { name: "Resume" }).click();
      await rent.getByText("Active", { exact: true }).waitFor();

      // An expense item offers a commitment; once saved, the button opens it again.
      await rent.getByRole("button", { name: "Create commitment" }).click();
      const commitment = page.getByRole("dialog", { name: "Add commitment" });
      await commitment.getByText('Linked to the recurring item "Huur"').waitFor();
      ok(await commitment.getByLabel("Category").isDisabled(), "the category follows the item");
      await commitment.getByRole("button", { name: "Save" }).click();
      await commitment.waitFor({ state: "detached" });
      await rent.getByRole("button", { name: "View commitment" }).waitFor();
      const linked = (await bridge.invoke("list_recurring_linked_commitments", { personId: 1 })).value;
      equal(linked.map((c) => [c.name, c.amount, c.period]), [["Huur", 97500, "monthly"]], "the linked commitment");
      await rent.getByRole("button", { name: "View commitment" }).click();
      await page.getByRole("dialog", { name: "Edit commitment" }).waitFor();
      await page.keyboard.press("Escape");

      // An editing round trip keeps the amount as it was stored.
      await rent.getByRole("button", { name: "Edit" }).click();
      const form = page.getByTestId("recurring-form");
      equal(await form.getByLabel("Amount").inputValue(), "975,00", "amount in the form");
      await shootThemes(page, artefacts, "recurring-en", { fullPage: true });
      await form.getByRole("button", { name: "Save" }).click();
      await form.waitFor({ state: "detached" });
      equal((await itemOf(bridge, "Huur")).amount, 97500, "saved unchanged");

      await rent.getByRole("button", { name: "Archive" }).click();
      const ask = page.getByRole("dialog", { name: "Archive" });
      await ask.getByText('Archive "Huur"? It stops generating transactions').waitFor();
      await ask.getByRole("button", { name: "Confirm" }).click();
      await page.getByTestId("recurring-empty").waitFor();
      equal(await itemOf(bridge, "Huur"), undefined, "archived items are not listed");
      await bridge.invoke("update_setting", { key: "language", value: "nl" });
    },
  },
  {
    name: "the English catch-up dialog with a blocked item",
    async run({ page, url, bridge, artefacts }) {
      await bridge.invoke("update_setting", { key: "language", value: "en" });
      const categories = (await bridge.invoke("list_categories", { personId: 1 })).value;
      const salary = categories.find((c) => c.flow_type_group === "inflow");
      const accountId = (await bridge.invoke("list_accounts", { personId: 1 })).value[0].id;
      for (const [name, account] of [
        ["Salary", accountId],
        ["Gym", null],
      ]) {
        const made = await bridge.invoke("create_recurring", {
          personId: 1,
          name,
          flowType: name === "Salary" ? "inflow" : "outflow",
          categoryId: name === "Salary" ? salary.id : categories.find((c) => c.name === "Huur").id,
          amount: name === "Salary" ? 310000 : 3500,
          billingCycle: "monthly",
          billingDay: 1,
          startDate: start,
          endDate: null,
          accountId,
          autoCreate: true,
        });
        ok(made.ok, `${name} stored: ${JSON.stringify(made.error)}`);
        if (account !== null) continue;
        // A new item needs an account; taking it away afterwards leaves the item blocked.
        const item = made.value;
        const cleared = await bridge.invoke("update_recurring", {
          id: item.id,
          name: item.name,
          flowType: item.flow_type,
          categoryId: item.category_id,
          amount: item.amount,
          billingCycle: item.billing_cycle,
          billingDay: item.billing_day,
          startDate: item.start_date,
          endDate: null,
          isActive: true,
          accountId: null,
          autoCreate: true,
        });
        ok(cleared.ok, `account taken away: ${JSON.stringify(cleared.error)}`);
      }
      await openRecurring(page, url, bridge, "Recurring");
      await eventually(async () => (await page.getByTestId("catchup-summary").innerText()) === "3 ready to generate · 1 need attention", "summary");
      ok((await card(page, "Gym").innerText()).includes("Reason: No account selected"), "the blocked reason on the card");
      equal(await card(page, "Salary").getByRole("button", { name: /commitment/ }).count(), 0, "income has no commitment button");
      await shootThemes(page, artefacts, "recurring-blocked-en", { fullPage: true });
      await page.getByRole("button", { name: "Run catch-up" }).click();
      const dialog = page.getByRole("dialog", { name: "Review before generating" });
      await dialog.getByTestId("catchup-blocked").waitFor();
      await shootThemes(page, artefacts, "recurring-catchup-en", { fullPage: true });
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await bridge.invoke("update_setting", { key: "language", value: "nl" });
    },
  },
];
