// What one transaction save costs in commands against the real backend: the duplicate check, the create, one
// reload of the month (its list and its totals) although the create's change event arrives as well, the tags of
// the new list, and the overview's own reload on that event (the overview is built at start).
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

const countOf = (names) => names.reduce((counts, name) => ({ ...counts, [name]: (counts[name] ?? 0) + 1 }), {});

export const tests = [
  {
    name: "one save sends the create and reloads the month once",
    async run({ page, url, bridge, log }) {
      ok((await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).ok, "account");
      await skipWizard(bridge);
      await page.goto(url);
      await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
      await page.locator("aside nav button", { hasText: "Transacties" }).click();
      await page.getByRole("tab", { name: "Transacties" }).waitFor();
      await eventually(async () => (await page.getByTestId("transaction-list").innerText()) !== "Laden...", "list shown");
      await eventually(() => bridge.pending.size === 0, "start-up settled");

      // The page counts the change events it hears; its own listeners run before this one.
      await page.evaluate(() => {
        window.__created = 0;
        window.addEventListener("tarnovelle:event", (e) => {
          if (e.detail?.event === "transactions:created") window.__created += 1;
        });
      });
      const before = bridge.requests.length;
      await page.getByRole("button", { name: "+ Toevoegen" }).click();
      const form = page.getByTestId("transaction-form");
      await form.getByLabel("Bedrag (€)").fill("12,50");
      await form.getByRole("button", { name: "Toevoegen" }).click();
      await form.waitFor({ state: "detached" });
      await eventually(async () => (await page.getByTestId("transaction-row").count()) === 1, "one row");
      await eventually(() => page.evaluate(() => window.__created === 1), "the change event heard");
      await eventually(() => bridge.pending.size === 0, "every command answered");

      const sent = bridge.requests.slice(before).map((r) => r.cmd);
      log(`       commands for one save: ${sent.length} (${sent.join(", ")})`);
      equal(sent.slice(0, 2), ["check_manual_duplicates", "create_transaction"], "the check, then the create");
      const overview = ["get_monthly_totals", "get_yearly_totals", "get_category_totals", "list_budgets", "list_budgets_for_year", "list_categories", "commitment_month_deltas"];
      const expected = countOf(["check_manual_duplicates", "create_transaction", ...overview, "list_transactions", "get_monthly_totals", "batch_transaction_tags"]);
      equal(countOf(sent), expected, "each load once (the month's totals once for the month, once for the overview)");
    },
  },
];
