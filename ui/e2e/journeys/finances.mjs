// The finances screen against the real backend: balances and net worth with its trend, a debt and a savings goal
// with their progress, and an account shared with a second profile, toggled out of the budget and unshared after
// confirming. Screenshots of every tab in both languages and both themes.
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const now = new Date();
const YEAR = now.getFullYear();
const MONTH = now.getMonth() + 1;
const iso = (year, month, day) => `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;

async function openFinances(page, url, label = "Financiën") {
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await page.locator("aside nav button", { hasText: label }).click();
  await page.getByTestId("finances").waitFor();
}

async function account(bridge, name, type = "current") {
  const answer = await bridge.invoke("create_account", { personId: 1, name, bankName: "ING", accountType: type });
  ok(answer.ok, `account stored: ${JSON.stringify(answer.error)}`);
  return answer.value.id;
}

const tab = (page, name) => page.getByRole("tab", { name, exact: true }).click();

export const tests = [
  {
    name: "balances, net worth and its trend, a debt and a goal with their progress",
    async run({ page, url, bridge, artefacts }) {
      await skipWizard(bridge);
      const a = await account(bridge, "Betaal");
      const b = await account(bridge, "Spaar", "savings");
      ok((await bridge.invoke("set_balance_snapshot", { accountId: a, date: iso(YEAR, 1, 1), balance: 100000 })).ok, "snapshot A");
      ok((await bridge.invoke("set_balance_snapshot", { accountId: b, date: iso(YEAR, 1, 2), balance: 25000 })).ok, "snapshot B");
      ok(
        (
          await bridge.invoke("create_transaction", {
            cmd: { person_id: 1, account_id: a, date: iso(YEAR, MONTH, 3), flow_type: "savings_transfer", category_id: 6, amount: 30000, description: null, counterparty: null, is_refund: false, allow_before_start: true },
          })
        ).ok,
        "saved 300,00",
      );

      await openFinances(page, url);
      await eventually(async () => (await page.getByTestId("net-worth").innerText()) === "€1.250,00", "net worth of two accounts");
      equal(await page.getByTestId("account-balance").allInnerTexts(), ["€1.000,00", "€250,00"], "the breakdown");
      await page.getByTestId("net-worth-trend").locator(".recharts-line-curve").waitFor();

      // A new balance through the editor; an empty amount does nothing.
      await page.getByTestId("breakdown-row").first().getByRole("button", { name: "Bijwerken" }).click();
      await page.getByRole("button", { name: "Opslaan" }).click();
      equal((await bridge.invoke("list_balance_snapshots", { accountId: a })).value.length, 1, "nothing saved without an amount");
      await page.getByLabel("Saldo").fill("1.100");
      await page.getByLabel("Datum").fill(iso(YEAR, 3, 1));
      await page.getByRole("button", { name: "Opslaan" }).click();
      await eventually(async () => (await page.getByTestId("net-worth").innerText()) === "€1.350,00", "net worth after the new balance");
      await eventually(async () => (await page.getByLabel("Saldo").count()) === 0, "editor closed");
      await shootThemes(page, artefacts, "finances-networth-nl", { fullPage: true });

      // A debt: the zero original amount is refused on the page, then a real one is stored.
      await tab(page, "Schulden");
      await page.getByText("Geen schulden bijgehouden. Heel goed!").waitFor();
      await page.getByRole("button", { name: "+ Schuld toevoegen" }).click();
      const form = page.getByTestId("debt-form");
      await form.getByLabel("Naam").fill("Studielening");
      await form.getByLabel("Oorspronkelijk bedrag").fill("0");
      await form.getByLabel("Huidig saldo").fill("8.000");
      await form.getByLabel("Rente (%)").fill("3,5");
      await form.getByLabel("Minimale aflossing").fill("250");
      await form.getByRole("button", { name: "Opslaan" }).click();
      equal(await page.getByTestId("finances-error").innerText().then((t) => t.replace("✕", "").trim()), "Controleer de ingevoerde waarden en probeer het opnieuw.", "zero refused");
      await shootThemes(page, artefacts, "finances-error-nl");
      equal((await bridge.invoke("list_debts", { personId: 1 })).value.length, 0, "nothing sent");
      await form.getByLabel("Oorspronkelijk bedrag").fill("10.000");
      await form.getByRole("button", { name: "Opslaan" }).click();
      await page.getByTestId("debt-card").waitFor();
      const card = page.getByTestId("debt-card");
      const text = await card.innerText();
      ok(text.includes("3,5% rente · €250,00/mnd min."), `rate and minimum (${text})`);
      ok(text.includes("€8.000,00 resterend"), "remaining");
      // 8.000,00 at 3,5 % with 250,00 a month: the interest adds two months to the 32 of the plain division.
      ok(text.includes("~34 maanden tot afgelost"), `payoff months with the interest (${text})`);
      equal(await card.getByTestId("debt-progress").getAttribute("data-width"), "20.0", "20 % repaid");
      const [debt] = (await bridge.invoke("list_debts", { personId: 1 })).value;
      equal([debt.original_amount, debt.current_balance, debt.interest_rate, debt.minimum_payment], [1000000, 800000, 3.5, 25000], "stored debt");

      // Editing fills the form with the stored values.
      await card.getByRole("button", { name: "Bewerken" }).click();
      equal(await form.getByLabel("Huidig saldo").inputValue(), "8000,00", "current balance as an input");
      equal(await form.getByLabel("Rente (%)").inputValue(), "3,5", "rate with a comma");
      await form.getByLabel("Huidig saldo").fill("2.400");
      await form.getByRole("button", { name: "Opslaan" }).click();
      await eventually(async () => (await card.getByTestId("debt-progress").getAttribute("data-width")) === "76.0", "76 % repaid");
      await shootThemes(page, artefacts, "finances-debts-nl", { fullPage: true });

      await tab(page, "Vermogen");
      await eventually(async () => (await page.getByTestId("net-worth").innerText()) === "−€1.050,00", "net worth less the debt");
      // The list agrees with the total: the accounts and, under them, the debt taken off.
      equal(await page.getByTestId("account-balance").allInnerTexts(), ["€1.100,00", "€250,00"], "the accounts");
      equal(await page.getByTestId("debt-balance").allInnerTexts(), ["−€2.400,00"], "the debt under the accounts");
      ok((await page.getByTestId("breakdown-debt").innerText()).includes("Studielening"), "the debt's name");
      // The chart ends on the same figure: its axis is in euro with the thousands separator, its dates in Dutch.
      const trend = page.getByTestId("net-worth-trend");
      await trend.locator(".recharts-line-curve").waitFor();
      // The chart draws its tick texts in a layer of their own: the euro amounts are the value axis, the rest the dates.
      const ticks = await trend.locator(".recharts-cartesian-axis-tick-value").allTextContents();
      const yTicks = ticks.filter((t) => t.includes("€"));
      ok(yTicks.length > 1 && yTicks.every((t) => /^−?€\d{1,3}(\.\d{3})*$/.test(t)), `euro ticks: ${yTicks}`);
      ok(yTicks.every((t) => t.startsWith("−")), `the debt pulls the line below zero: ${yTicks}`);
      const xTicks = ticks.filter((t) => !t.includes("€"));
      // The dates stand as far apart as they are (two of them a day apart share a place): day and month's name.
      ok(xTicks.length >= 2 && xTicks.every((t) => /^\d{1,2} (Jan|Mrt)$/.test(t)) && xTicks.at(-1) === "1 Mrt", `dates with the month's name: ${xTicks}`);
      await shootThemes(page, artefacts, "finances-networth-debt-nl", { fullPage: true });

      // A goal linked to the savings category, due nine months from now.
      await tab(page, "Spaardoelen");
      await page.getByRole("button", { name: "+ Doel toevoegen" }).click();
      const goalForm = page.getByTestId("goal-form");
      await goalForm.getByLabel("Naam").fill("Noodfonds");
      await goalForm.getByLabel("Doelbedrag").fill("1.200");
      const due = new Date(YEAR, MONTH - 1 + 9, 1);
      const dueIso = iso(due.getFullYear(), due.getMonth() + 1, 1);
      await goalForm.getByLabel("Streefdatum (optioneel)").fill(dueIso);
      await goalForm.getByLabel("Gekoppelde categorie (optioneel)").selectOption({ label: "Sparen" });
      await goalForm.getByRole("button", { name: "Opslaan" }).click();
      const goal = page.getByTestId("goal-card");
      await goal.waitFor();
      equal(await goal.getByTestId("goal-progress").innerText(), "€300,00", "progress from the category");
      equal(await goal.getByTestId("goal-reached").innerText(), "25,0% bereikt", "share reached");
      equal(await goal.getByTestId("goal-need").innerText(), "€100,00/mnd om het doel te halen", "monthly need");
      equal(
        await goal.getByTestId("goal-target").innerText(),
        `Streefdatum: ${dueIso.slice(8)}-${dueIso.slice(5, 7)}-${dueIso.slice(0, 4)} · Gekoppeld aan categorie`,
        "target line in Dutch",
      );
      await shootThemes(page, artefacts, "finances-goals-nl", { fullPage: true });

      // English, every tab.
      ok((await bridge.invoke("update_setting", { key: "language", value: "en" })).ok, "english");
      await openFinances(page, url, "Finances");
      await page.getByTestId("net-worth-trend").locator(".recharts-line-curve").waitFor();
      await shootThemes(page, artefacts, "finances-networth-en", { fullPage: true });
      await tab(page, "Debts");
      await page.getByTestId("debt-card").waitFor();
      ok((await page.getByTestId("payoff").innerText()) === "~10 months to payoff", "english plural");
      await tab(page, "Net Worth");
      await page.getByTestId("net-worth-trend").locator(".recharts-line-curve").waitFor();
      const englishX = (await page.getByTestId("net-worth-trend").locator(".recharts-cartesian-axis-tick-value").allTextContents()).filter((t) => !t.includes("€"));
      equal(englishX.at(-1), "1 Mar", `english dates: ${englishX}`);
      await shootThemes(page, artefacts, "finances-networth-debt-en", { fullPage: true });
      await tab(page, "Debts");
      await shootThemes(page, artefacts, "finances-debts-en", { fullPage: true });
      await tab(page, "Savings Goals");
      await page.getByTestId("goal-card").waitFor();
      ok((await page.getByTestId("goal-target").innerText()).startsWith("Target: "), "english target label");
      await shootThemes(page, artefacts, "finances-goals-en", { fullPage: true });
      ok((await bridge.invoke("update_setting", { key: "language", value: "nl" })).ok, "back to dutch");
    },
  },
  {
    name: "shares an account with a second profile, toggles it out of the budget and unshares it after confirming",
    async run({ page, url, bridge, artefacts }) {
      await skipWizard(bridge);
      const bram = (await bridge.invoke("create_person", { name: "Bram" })).value;
      const a = await account(bridge, "Gezamenlijk");
      ok((await bridge.invoke("set_balance_snapshot", { accountId: a, date: iso(YEAR, 1, 1), balance: 50000 })).ok, "snapshot");
      const linkOf = async (personId) =>
        (await bridge.invoke("get_account_links", { accountId: a })).value.find((l) => l.person_id === personId);

      await openFinances(page, url);
      await tab(page, "Rekeningen");
      const block = page.getByTestId("account-block").filter({ hasText: "Gezamenlijk" });
      await block.getByTestId("share-select").waitFor();
      equal(await block.getByTestId("budget-toggle").count(), 0, "no toggle before sharing");
      equal(await block.getByTestId("share-select").locator("option").allInnerTexts(), ["+ Delen", "Bram"], "share offers Bram");

      await block.getByTestId("share-select").selectOption({ label: "Bram" });
      await block.getByTestId("share-chip").waitFor();
      equal(await block.getByTestId("share-select").count(), 0, "nobody left to share with");
      equal(await block.getByTestId("chip-budget").innerText(), "B", "counted in Bram's budget");
      equal((await linkOf(bram.id))?.include_in_budget, true, "linked in the backend");
      await shootThemes(page, artefacts, "finances-accounts-nl", { fullPage: true });

      // The active profile's own toggle, then Bram's.
      await block.getByTestId("budget-toggle").click();
      await eventually(async () => (await block.getByTestId("budget-toggle").innerText()) === "Niet in je budget", "own toggle off");
      equal((await linkOf(1)).include_in_budget, false, "own link excluded");
      await block.getByTestId("chip-budget").click();
      await eventually(async () => (await block.getByTestId("chip-budget").innerText()) === "—", "Bram's toggle off");
      equal((await linkOf(bram.id)).include_in_budget, false, "Bram's link excluded");
      equal((await bridge.invoke("get_net_worth", { personId: bram.id })).value.length, 0, "no longer in Bram's net worth");

      await tab(page, "Vermogen");
      const row = page.getByTestId("breakdown-row").filter({ hasText: "Gezamenlijk" });
      await eventually(async () => (await row.getByTestId("account-balance").innerText()) === "—", "not counted in own net worth");
      await tab(page, "Rekeningen");

      // Unsharing asks first: declining keeps the link.
      await block.getByTestId("chip-unlink").click();
      const dialog = page.getByRole("dialog");
      ok((await dialog.innerText()).includes("Deze rekening niet meer delen met Bram?"), "the question names the profile");
      ok((await dialog.innerText()).includes("De transacties blijven bewaard"), "it says what happens to the rows");
      await shootThemes(page, artefacts, "finances-unlink-nl");
      await dialog.getByRole("button", { name: "Annuleren" }).click();
      await page.waitForTimeout(200);
      ok(await linkOf(bram.id), "still shared after declining");
      await block.getByTestId("chip-unlink").click();
      await page.getByRole("dialog").getByRole("button", { name: "Ontkoppelen" }).click();
      await eventually(async () => (await block.getByTestId("share-chip").count()) === 0, "chip gone");
      equal(await linkOf(bram.id), undefined, "unlinked in the backend");
      await block.getByTestId("share-select").waitFor();

      // Removing needs the check box.
      await block.getByRole("button", { name: "Verwijderen" }).click();
      const confirm = page.getByRole("dialog").getByRole("button", { name: "Verwijderen" });
      ok(await confirm.isDisabled(), "confirm disabled until ticked");
      await page.getByRole("dialog").getByRole("checkbox").check();
      await confirm.click();
      await block.waitFor({ state: "detached" });
      ok(!(await bridge.invoke("list_accounts", { personId: 1 })).value.some((x) => x.name === "Gezamenlijk"), "removed");

      ok((await bridge.invoke("update_setting", { key: "language", value: "en" })).ok, "english");
      await account(bridge, "Joint");
      const joint = (await bridge.invoke("list_accounts", { personId: 1 })).value.find((x) => x.name === "Joint").id;
      ok((await bridge.invoke("link_account_to_profile", { personId: bram.id, accountId: joint, includeInBudget: true })).ok, "shared");
      await openFinances(page, url, "Finances");
      await tab(page, "Accounts");
      await page.getByTestId("share-chip").waitFor();
      await shootThemes(page, artefacts, "finances-accounts-en", { fullPage: true });
      await page.getByTestId("chip-unlink").click();
      const question = page.getByRole("dialog");
      ok((await question.innerText()).includes("The transactions stay"), "it says what happens to the rows, in English");
      await shootThemes(page, artefacts, "finances-unlink-en");
      await question.getByRole("button", { name: "Cancel" }).click();
      await question.waitFor({ state: "detached" });
      ok((await bridge.invoke("update_setting", { key: "language", value: "nl" })).ok, "back to dutch");
    },
  },
];
