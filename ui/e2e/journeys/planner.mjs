// The planner against the real backend: cells, right-click match, locks, fill and copy forward, category
// editing, commitments with conversion and payment links, and a suggestion planned as a commitment.
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const YEAR = new Date().getFullYear();
const iso = (year, month, day = 15) => `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;

async function openPlanner(page, url, bridge) {
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await eventually(() => bridge.streams.size > 0, "event stream connected");
  await page.getByRole("navigation").getByText("Planner", { exact: true }).click();
  await page.getByTestId("planner-grid").waitFor();
}

const cell = (page, categoryId, month) => page.getByTestId(`cell-${categoryId}-${month}`);
const cellText = (page, categoryId, month) => cell(page, categoryId, month).innerText();
const manualOf = async (bridge, categoryId, month, year = YEAR) =>
  (await bridge.invoke("list_budgets_for_year", { personId: 1, year })).value.find(
    (b) => b.category_id === categoryId && b.month === month,
  )?.planned_amount;

async function categoryId(bridge, name) {
  return (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === name)?.id;
}

async function account(bridge) {
  const answer = await bridge.invoke("create_account", { personId: 1, name: `Betaal ${Date.now()}`, bankName: "Bank", accountType: "current" });
  ok(answer.ok, `account stored: ${JSON.stringify(answer.error)}`);
  return answer.value.id;
}

async function spend(bridge, accountId, category, date, amount, counterparty = null) {
  const answer = await bridge.invoke("create_transaction", {
    cmd: {
      person_id: 1,
      account_id: accountId,
      date,
      flow_type: "outflow",
      category_id: category,
      amount,
      description: counterparty ?? "boodschappen",
      counterparty,
      is_refund: false,
      allow_before_start: true,
    },
  });
  ok(answer.ok, `transaction stored: ${JSON.stringify(answer.error)}`);
  return answer.value.id;
}

async function shoot(page, artefacts, name) {
  // Wide enough to show all twelve months and the year column.
  await page.setViewportSize({ width: 1720, height: 900 });
  await shootThemes(page, artefacts, name, { fullPage: true });
  await page.setViewportSize({ width: 1200, height: 800 });
}

async function typeInto(page, categoryId, month, text, finish) {
  await cell(page, categoryId, month).click();
  const input = cell(page, categoryId, month).getByRole("textbox");
  await input.fill(text);
  if (finish === "Enter") await input.press("Enter");
  else await input.blur();
}

export const tests = [
  {
    name: "cells, right-click match, locks, fill from previous and copy to next",
    async run({ page, url, bridge, artefacts }) {
      const rent = await categoryId(bridge, "Huur");
      const salary = await categoryId(bridge, "Salaris");
      const groceries = await categoryId(bridge, "Boodschappen");
      const transport = await categoryId(bridge, "Vervoer");
      await openPlanner(page, url, bridge);

      await typeInto(page, rent, 3, "1.234,5", "blur");
      await eventually(async () => (await cellText(page, rent, 3)) === "€1.234,50", "typed and blurred");
      equal(await manualOf(bridge, rent, 3), 123450, "stored in cents");

      await typeInto(page, rent, 4, "abc", "Enter");
      equal(await cellText(page, rent, 4), "—", "unreadable text saves nothing");
      equal(await manualOf(bridge, rent, 4), undefined, "no row for unreadable text");

      await cell(page, salary, 3).click();
      await cell(page, salary, 3).getByRole("textbox").fill("3000");
      await cell(page, salary, 3).getByRole("textbox").press("Enter");
      await page.waitForFunction(
        ([id]) => document.querySelector(`[data-testid="${id}"]`)?.textContent === "€1.765,50",
        ["remaining-3"],
        { polling: "raf" },
      );

      // A tracked amount: the right click makes it the plan.
      const acc = await account(bridge);
      await spend(bridge, acc, groceries, iso(YEAR, 3, 10), 4567);
      await eventually(async () => (await cell(page, groceries, 3).getAttribute("title"))?.includes("Geboekt: €45,67"), "tracked shown");
      await cell(page, groceries, 3).click({ button: "right" });
      await eventually(async () => (await cellText(page, groceries, 3)) === "€45,67", "matched to tracked");
      equal(await cell(page, groceries, 3).evaluate((el) => el.style.color), "var(--color-sage)", "plan equals tracked: sage");
      equal(await page.getByTestId("remaining-3").innerText(), "€1.719,83", "remaining after match");

      // Locking an empty month leaves it unlocked.
      await page.getByTestId("month-head-7").click();
      await page.getByTestId("focus-bar").getByRole("button", { name: "Maand vergrendelen" }).click();
      await page.waitForTimeout(300);
      equal(await page.getByTestId("focus-bar").getByRole("button", { name: "Maand vergrendelen" }).count(), 1, "empty month stays unlocked");

      // Lock March: its cells ignore clicks and right clicks, and filling into it is refused.
      await page.getByTestId("month-head-3").click();
      await page.getByTestId("focus-bar").getByRole("button", { name: "Maand vergrendelen" }).click();
      await page.getByTestId("focus-bar").getByRole("button", { name: "Maand ontgrendelen" }).waitFor();
      ok(await page.getByTestId("month-head-3").getByRole("button", { name: `Maart ${YEAR}, vergrendeld` }).isVisible(), "the head says the month is locked");
      await cell(page, rent, 3).click();
      equal(await cell(page, rent, 3).getByRole("textbox").count(), 0, "no editor in a locked month");
      ok(await page.getByTestId("focus-bar").getByRole("button", { name: "⟵ Vullen vanuit vorige maand" }).isDisabled(), "fill disabled");
      await shoot(page, artefacts, "planner-nl-focus");

      // Copying February into the locked March is refused with the conflict text.
      await bridge.invoke("set_budget", { personId: 1, categoryId: transport, year: YEAR, month: 2, plannedAmount: 5000 });
      await page.getByTestId("month-head-2").click();
      const copyForward = page.getByTestId("focus-bar").getByRole("button", { name: "Kopiëren naar volgende maand ⟶" });
      let dialog = page.getByRole("dialog", { name: "Kopiëren naar volgende maand" });
      // The dialog holds the focus from its opening: Escape closes it at once, and the focus returns to the button.
      await copyForward.click();
      await dialog.waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      ok(await copyForward.evaluate((el) => el === document.activeElement), "focus back on the copy button");
      await copyForward.click();
      equal(await dialog.getByTestId("would-copy").innerText(), "1", "one to copy");
      await dialog.getByRole("button", { name: "Kopiëren" }).click();
      equal(
        await dialog.getByRole("alert").innerText(),
        "Dit is ondertussen gewijzigd. Bekijk de nieuwste stand en probeer het opnieuw.",
        "conflict text",
      );
      await dialog.getByRole("button", { name: "Annuleren" }).click();
      equal(await manualOf(bridge, transport, 3), undefined, "locked month unchanged");

      // Fill April from March: three categories copy.
      await page.getByTestId("month-head-4").click();
      await page.getByTestId("focus-bar").getByRole("button", { name: "⟵ Vullen vanuit vorige maand" }).click();
      dialog = page.getByRole("dialog", { name: "Kopiëren naar volgende maand" });
      equal(await dialog.getByTestId("would-copy").innerText(), "3", "three to fill");
      await dialog.getByRole("button", { name: "Kopiëren" }).click();
      await eventually(async () => (await cellText(page, rent, 4)).startsWith("€1.234,50"), "filled from March");

      // Copy April to May without overwrite, then with it.
      await bridge.invoke("set_budget", { personId: 1, categoryId: rent, year: YEAR, month: 5, plannedAmount: 99900 });
      await page.getByTestId("focus-bar").getByRole("button", { name: "Kopiëren naar volgende maand ⟶" }).click();
      dialog = page.getByRole("dialog", { name: "Kopiëren naar volgende maand" });
      equal([await dialog.getByTestId("would-copy").innerText(), await dialog.getByTestId("would-skip").innerText()], ["2", "1"], "counts");
      await dialog.getByRole("button", { name: "Kopiëren" }).click();
      await eventually(async () => (await cellText(page, salary, 5)) === "€3.000,00", "copied without overwrite");
      equal(await cellText(page, rent, 5), "€999,00", "existing value kept");
      await page.getByTestId("focus-bar").getByRole("button", { name: "Kopiëren naar volgende maand ⟶" }).click();
      dialog = page.getByRole("dialog", { name: "Kopiëren naar volgende maand" });
      ok(await dialog.getByRole("button", { name: "Kopiëren" }).isDisabled(), "nothing new: disabled");
      await dialog.getByLabel("Bestaande waarden overschrijven").check();
      await dialog.getByText("Wordt overschreven").waitFor();
      await dialog.getByRole("button", { name: "Kopiëren" }).click();
      await eventually(async () => (await cellText(page, rent, 5)) === "€1.234,50", "overwritten");

      await page.getByRole("button", { name: "Focus opheffen" }).click();
      await shoot(page, artefacts, "planner-nl");
      await bridge.invoke("update_setting", { key: "language", value: "en" });
      await openPlanner(page, url, bridge);
      await page.getByTestId("month-head-3").click();
      await page.getByTestId("focus-bar").getByRole("button", { name: "Unlock month" }).waitFor();
      await shoot(page, artefacts, "planner-en");
      await bridge.invoke("update_setting", { key: "language", value: "nl" });
    },
  },
  {
    name: "categories: add, rename, colour, merge and delete (archive)",
    async run({ page, url, bridge, artefacts }) {
      await openPlanner(page, url, bridge);
      const before = (await bridge.invoke("list_categories", { personId: 1 })).value.filter((c) => c.flow_type_group === "outflow");
      const expectedOrder = Math.max(...before.map((c) => c.sort_order ?? 0)) + 1;
      await page.locator("button[aria-pressed]", { hasText: "Bewerken" }).click();
      const outflow = page.getByTestId("group-outflow");
      ok(await outflow.isVisible(), "expense group");
      await page.getByRole("button", { name: "+ Categorie toevoegen" }).nth(1).click();
      const name = page.getByLabel("Naam van de categorie...");
      await name.fill("Verzekering");
      await name.press("Enter");
      await eventually(async () => (await page.locator('[data-category="Verzekering"]').count()) === 1, "added");
      const created = (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === "Verzekering");
      equal([created.flow_type_group, created.sort_order, created.scope], ["outflow", expectedOrder, "personal"], "new category fields");

      const row = (n) => page.locator(`[data-category="${n}"]`);
      await row("Vervoer").locator("span.truncate").click();
      const rename = row("Vervoer").getByRole("textbox");
      await rename.fill("Reizen");
      await rename.press("Enter");
      await eventually(async () => (await row("Reizen").count()) === 1, "renamed");

      await row("Reizen").getByRole("button", { name: "Kleur van Reizen" }).click();
      await page.getByRole("button", { name: "#274b8a" }).click();
      await eventually(
        async () => (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === "Reizen").color === "#274b8a",
        "colour stored",
      );
      await page.getByTestId("picker-layer").click();

      const reizen = await categoryId(bridge, "Reizen");
      const groceries = await categoryId(bridge, "Boodschappen");
      await bridge.invoke("set_budget", { personId: 1, categoryId: reizen, year: YEAR, month: 6, plannedAmount: 4000 });
      await row("Reizen").hover();
      const mergeSelect = row("Reizen").getByLabel("Samenvoegen met…");
      const options = await mergeSelect.locator("option").allInnerTexts();
      ok(!options.includes("→ Reizen") && !options.includes("→ Salaris") && options.includes("→ Boodschappen"), `merge targets ${options}`);
      await mergeSelect.selectOption({ label: "→ Boodschappen" });
      const question = page.getByRole("dialog");
      ok((await question.innerText()).includes('"Reizen" samenvoegen met "Boodschappen"?'), "merge question");
      await question.getByRole("button", { name: "Samenvoegen" }).click();
      // The earlier journey left March locked, and the groceries plan in it: the merge would change a locked month,
      // so it is refused with the month named, and nothing moves.
      const notice = page.getByTestId("failure-notice");
      await notice.waitFor();
      equal(
        await notice.locator("span").first().innerText(),
        `Maart ${YEAR} is vergrendeld in de planner. Ontgrendel die maand voordat je deze categorieën samenvoegt.`,
        "the refused merge",
      );
      equal(await row("Reizen").count(), 1, "nothing merged while March is locked");
      await shoot(page, artefacts, "planner-merge-locked-nl");
      await notice.getByRole("button", { name: "Sluiten" }).click();
      await notice.waitFor({ state: "detached" });
      await bridge.invoke("lock_month", { personId: 1, year: YEAR, month: 3, locked: false });
      await row("Reizen").hover();
      await mergeSelect.selectOption({ label: "→ Boodschappen" });
      await question.getByRole("button", { name: "Samenvoegen" }).click();
      await eventually(async () => (await row("Reizen").count()) === 0, "merged away");
      await eventually(async () => (await cellText(page, groceries, 6)) === "€40,00", "budget moved to the target");

      const insurance = await categoryId(bridge, "Verzekering");
      await bridge.invoke("set_budget", { personId: 1, categoryId: insurance, year: YEAR, month: 6, plannedAmount: 1500 });
      await eventually(async () => (await page.getByTestId("subtotal-outflow").innerText()).includes("€55,00"), "counted");
      await row("Verzekering").hover();
      await row("Verzekering").getByRole("button", { name: "Verzekering verwijderen" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "Verwijderen" }).click();
      await eventually(async () => (await row("Verzekering").count()) === 0, "deleted from the grid");
      const all = (await bridge.invoke("list_all_categories", { personId: 1 })).value.find((c) => c.id === insurance);
      ok(all && all.deleted_at !== null, "archived, not deleted, because it has a budget");
      ok(!(await page.getByTestId("subtotal-outflow").innerText()).includes("€55,00"), "archived amounts leave the subtotal");
      await row("Boodschappen").hover();
      await shoot(page, artefacts, "planner-nl-edit");
    },
  },
  {
    name: "a commitment with conversion, payment links with the ignore prompt, and a planned suggestion",
    async run({ page, url, bridge, artefacts }) {
      const subs = await categoryId(bridge, "Abonnementen");
      // The earlier journey locked March; this one works in the autumn.
      for (const month of [9, 10, 11]) {
        await bridge.invoke("set_budget", { personId: 1, categoryId: subs, year: YEAR, month, plannedAmount: 2000 });
      }
      await bridge.invoke("lock_month", { personId: 1, year: YEAR, month: 10, locked: true });
      const acc = await account(bridge);
      await spend(bridge, acc, subs, iso(YEAR, 9, 5), 3000, "Glasvezel");
      await spend(bridge, acc, subs, iso(YEAR, 10, 5), 3000, "Glasvezel");
      const now = new Date();
      for (let back = 1; back <= 4; back += 1) {
        const d = new Date(now.getFullYear(), now.getMonth() - back, 12);
        await spend(bridge, acc, subs, iso(d.getFullYear(), d.getMonth() + 1, 12), 2500, "Sportschool");
      }
      await openPlanner(page, url, bridge);

      await page.getByRole("button", { name: "+ Verplichting toevoegen" }).click();
      let dialog = page.getByRole("dialog", { name: "Verplichting toevoegen" });
      await dialog.getByLabel("Naam").fill("Glasvezel");
      await dialog.getByLabel("Categorie").selectOption({ label: "Abonnementen" });
      await dialog.getByLabel("Bedrag per betaling").fill("30,00");
      await dialog.getByLabel("Betaalfrequentie").selectOption("monthly");
      await dialog.getByLabel("Begint").fill(iso(YEAR, 9, 1));
      await dialog.getByLabel("Eindigt (optioneel)").fill(iso(YEAR, 11, 30));
      await dialog.getByLabel("Geïmporteerde transacties automatisch koppelen").check();
      equal(await dialog.getByTestId("commitment-preview").innerText(), "€30,00 elke maand\n€360,00 /jaar", "preview");
      await dialog.getByRole("button", { name: "Opslaan" }).click();

      dialog = page.getByRole("dialog", { name: "Bestaande budgetwaarden overlappen" });
      await eventually(async () => (await dialog.getByTestId("conversion-row").count()) === 3, "three overlaps");
      equal(await dialog.getByTestId("conversion-result").allInnerTexts(), ["€0,00", "—", "€0,00"], "results");
      await dialog.getByTestId("conversion-row").nth(2).getByRole("button", { name: "Beide houden" }).click();
      equal(await dialog.getByTestId("conversion-result").nth(2).innerText(), "€20,00", "keep shows the manual amount");
      await shoot(page, artefacts, "planner-nl-conversion");
      await dialog.getByRole("button", { name: "Keuzes toepassen" }).click();
      await eventually(async () => (await manualOf(bridge, subs, 9)) === 0, "September converted");
      equal([await manualOf(bridge, subs, 10), await manualOf(bridge, subs, 11)], [2000, 2000], "locked and kept months unchanged");
      await eventually(async () => (await cellText(page, subs, 9)) === "• €30,00", "allocation folded in");
      equal(await cellText(page, subs, 11), "• €50,00", "manual plus allocation");

      // Link both payments, then remove one and keep the import from linking it again.
      await page.getByRole("button", { name: /Verplichtingen/ }).click();
      const block = page.getByTestId("commitment-block").filter({ hasText: "Glasvezel" });
      await block.getByRole("button", { name: "Betalingen koppelen" }).click();
      dialog = page.getByRole("dialog", { name: "Betalingen koppelen" });
      await eventually(async () => (await dialog.getByTestId("payment-candidate").count()) >= 2, "candidates");
      equal(await dialog.getByTestId("payments-selected").innerText(), "0 geselecteerd", "nothing linked yet");
      ok((await dialog.getByTestId("payment-candidate").filter({ hasText: "buiten periode" }).count()) > 0, "outside period marked");
      await dialog.getByRole("button", { name: "Alle voorgestelde selecteren" }).click();
      equal(await dialog.getByTestId("payments-selected").innerText(), "2 geselecteerd", "both selected");
      await dialog.getByRole("button", { name: "Opslaan" }).click();
      await dialog.waitFor({ state: "detached" });
      await eventually(async () => (await block.innerText()).includes("Gekoppeld"), "reserve exact");

      await block.getByRole("button", { name: "Betalingen koppelen" }).click();
      dialog = page.getByRole("dialog", { name: "Betalingen koppelen" });
      await eventually(async () => (await dialog.getByTestId("payments-selected").innerText()) === "2 geselecteerd", "linked ones ticked");
      await dialog.getByTestId("payment-candidate").first().getByRole("checkbox").uncheck();
      await dialog.getByRole("button", { name: "Opslaan" }).click();
      const question = page.getByRole("dialog", { name: /verwijderde transactie\(s\) niet meer automatisch/ });
      ok((await question.innerText()).includes('1 verwijderde transactie(s) niet meer automatisch aan "Glasvezel" koppelen?'), "ignore prompt");
      await question.getByRole("button", { name: "Niet opnieuw koppelen" }).click();
      await eventually(async () => (await page.getByRole("dialog").count()) === 0, "dialogs closed");
      const request = bridge.commandsNamed("set_commitment_payments").at(-1);
      equal([request.args.transactionIds.length, request.args.ignoreTransactionIds.length], [1, 1], "one kept, one ignored");

      // The steady gym payments are suggested; planning them makes the row go away.
      await page.getByRole("button", { name: /Voorgestelde vaste lasten/ }).click();
      const suggestion = page.getByTestId("suggestion-row").filter({ hasText: "Sportschool" });
      ok((await suggestion.innerText()).includes("gezien in 4 maanden"), "months seen");
      await shoot(page, artefacts, "planner-nl-panels");
      await suggestion.getByRole("button", { name: "Plannen…" }).click();
      dialog = page.getByRole("dialog", { name: "Verplichting toevoegen" });
      equal(await dialog.getByLabel("Naam").inputValue(), "Sportschool", "name from the pattern");
      equal(await dialog.getByLabel("Bedrag per betaling").inputValue(), "25,00", "amount from the pattern");
      equal(await dialog.getByLabel("Betaalfrequentie").inputValue(), "monthly", "monthly");
      await dialog.getByRole("button", { name: "Opslaan" }).click();
      await eventually(async () => (await page.getByTestId("suggestion-row").filter({ hasText: "Sportschool" }).count()) === 0, "tracked now");
      const commitments = (await bridge.invoke("list_commitments", { personId: 1 })).value.map((c) => c.name).sort();
      equal(commitments, ["Glasvezel", "Sportschool"], "both commitments stored");
    },
  },
  {
    name: "opens on the current month at both sizes, and Enter saves a cell and moves to the next month",
    async run({ page, url, bridge }) {
      const rent = await categoryId(bridge, "Huur");
      const month = new Date().getMonth() + 1;
      for (const size of [{ width: 900, height: 600 }, { width: 1200, height: 800 }]) {
        await page.setViewportSize(size);
        await openPlanner(page, url, bridge);
        // In view: right of the category names, which stay in place, and inside the grid's own box.
        const inView = (testId) =>
          page.evaluate((id) => {
            const grid = document.querySelector('[data-testid="planner-grid"]').getBoundingClientRect();
            const names = document.querySelector('[data-testid="planner-grid"] th').getBoundingClientRect();
            const box = document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect();
            return box.left >= names.right - 1 && box.right <= grid.right + 1;
          }, testId);
        await eventually(() => inView(`month-head-${month}`), `the current month in view at ${size.width}`);
        if (month === 12) ok(await inView("year-total"), "December shows the year's total beside it");
      }

      const from = Math.min(month, 11);
      await typeInto(page, rent, from, "950", "Enter");
      const next = cell(page, rent, from + 1).getByRole("textbox");
      await next.waitFor();
      ok(await next.evaluate((input) => input === document.activeElement), "the next month's cell has the focus");
      await eventually(async () => (await manualOf(bridge, rent, from)) === 95000, "the typed month saved");
      await next.fill("960");
      await next.press("Enter");
      await eventually(async () => (await manualOf(bridge, rent, from + 1)) === 96000, "the next month saved too");
      if (from + 1 === 12) equal(await cell(page, rent, 12).getByRole("textbox").count(), 0, "December's Enter only saves");
    },
  },
];
