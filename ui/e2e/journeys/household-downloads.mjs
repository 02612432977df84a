// A household's bank downloads against the real backend: Sanne's "all accounts" download of ING holds the rows of
// her current account and of her savings account, and is imported into the current account only; a file of that
// number is then asked about before it is staged into the joint account; then the joint account's file comes in,
// with the rent Daan typed by hand and the energy bill the recurring catch-up made. Each payment is one item
// everywhere: matched where it was booked, copied where it was not.
//
// The month by hand (Huur, Energie and Boodschappen shared 50/50 in both profiles):
//   Sanne's current account (imported): Jumbo Utrecht 30,00 + Albert Heijn 2209 12,50 = 42,50 Boodschappen
//   her savings account (same file):    Rente +1,27, Inleg +50,00 — not booked into the current account
//   Daan's own account (typed):         Markthal 80,00 Boodschappen
//   own-account shared costs 122,50 → fair share 61,25 each
//   balance  Sanne 42,50 − 61,25 = −18,75   Daan 80,00 − 61,25 = +18,75   → "Sanne owes Daan €18,75"
//   joint account: Huur 1.450,00 (typed by Daan, matched), Eneco 120,00 (made by Sanne's catch-up, matched),
//                  Albert Heijn 1403 64,30 (imported): once each in both months, counted for no one's balance.
//   Daan's month: 1.450,00 + 120,00 + 64,30 + 80,00 = 1.714,30 of expenses, four rows.
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";
import { MM, YEAR, open } from "../household.mjs";

const MONTH = Number(MM);
const day = (d) => `${YEAR}-${MM}-${String(d).padStart(2, "0")}`;
const FIRST = `${YEAR}${MM}01`;
const CURRENT = "NL11INGB0001111111";
const SAVINGS = "NL22INGB0002222222";
const JOINT = "NL33INGB0003333333";

async function must(bridge, cmd, args) {
  const answer = await bridge.invoke(cmd, args);
  ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

async function sharedCategory(bridge, personId, name) {
  const fields = { name, flowTypeGroup: "outflow", scope: "shared", splitRatio: 0.5, sortOrder: null, color: null };
  const existing = (await must(bridge, "list_categories", { personId })).find((c) => c.name === name && c.flow_type_group === "outflow");
  if (existing) return (await must(bridge, "update_category", { id: existing.id, ...fields })).id;
  return (await must(bridge, "create_category", { personId, ...fields })).id;
}

async function pay(bridge, personId, accountId, categoryId, amount, description) {
  return must(bridge, "create_transaction", {
    cmd: { person_id: personId, account_id: accountId, date: day(1), flow_type: "outflow", category_id: categoryId, amount, description, counterparty: null, is_refund: false, allow_before_start: true },
  });
}

/** Sanne with a current, a savings and the joint account; Daan with his own account and the joint one. */
async function household(bridge) {
  await skipWizard(bridge);
  await must(bridge, "update_person", { id: 1, name: "Sanne", planningStartYear: null });
  const daan = (await must(bridge, "create_person", { name: "Daan" })).id;
  await must(bridge, "update_person", { id: daan, name: "Daan", planningStartYear: null });
  const account = async (personId, name, type = "current") => (await must(bridge, "create_account", { personId, name, bankName: "ING", accountType: type })).id;
  const accounts = {
    current: await account(1, "Betaal Sanne"),
    savings: await account(1, "Spaar Sanne", "savings"),
    joint: await account(1, "Gezamenlijk"),
    daan: await account(daan, "Betaal Daan"),
  };
  await must(bridge, "link_account_to_profile", { personId: daan, accountId: accounts.joint, includeInBudget: true });
  const categories = {};
  for (const personId of [1, daan]) {
    categories[personId] = {
      huur: await sharedCategory(bridge, personId, "Huur"),
      energie: await sharedCategory(bridge, personId, "Energie"),
      boodschappen: await sharedCategory(bridge, personId, "Boodschappen"),
    };
  }
  return { daan, accounts, categories };
}

const HEADER = {
  nl: '"Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag"',
  en: '"Date";"Name / Description";"Account";"Counterparty";"Code";"Debit/credit";"Amount (EUR)";"Transaction type";"Notifications";"Resulting balance";"Tag"',
};

function line(language, own, name, direction, amount, kind, memo) {
  const word = language === "nl" ? direction : { Af: "Debit", Bij: "Credit" }[direction];
  return `"${FIRST}";"${name}";"${own}";"";"BA";"${word}";"${amount}";"${kind}";"${memo}";"1.000,00";""`;
}

/** The bank's download of all of Sanne's accounts: two rows of the current account, two of the savings account. */
async function allAccountsFile(dataDir, language) {
  const text = [
    HEADER[language],
    line(language, CURRENT, "Jumbo Utrecht", "Af", "30,00", "Betaalautomaat", "Pasvolgnr: 003"),
    line(language, SAVINGS, "Rente", "Bij", "1,27", "Rente", "Rente over november"),
    line(language, CURRENT, "Albert Heijn 2209", "Af", "12,50", "Betaalautomaat", "Pasvolgnr: 003"),
    line(language, SAVINGS, "Inleg Oranje Spaarrekening", "Bij", "50", "Overschrijving", "Maandelijkse inleg"),
  ].join("\r\n");
  const file = path.join(dataDir, `alle-rekeningen-${language}.csv`);
  await writeFile(file, `${text}\r\n`);
  return file;
}

/** The current account's rows alone: a file of one number, which the current account was imported from. */
async function currentAccountFile(dataDir) {
  const text = [HEADER.nl, line("nl", CURRENT, "Kruidvat", "Af", "7,95", "Betaalautomaat", "Pasvolgnr: 003")].join("\r\n");
  const file = path.join(dataDir, "betaal.csv");
  await writeFile(file, `${text}\r\n`);
  return file;
}

/** The joint account's download: the rent Daan typed, the energy bill of the catch-up and new groceries. */
async function jointFile(dataDir) {
  const text = [
    HEADER.nl,
    line("nl", JOINT, "Woonstichting De Linde", "Af", "1.450,00", "Incasso", "Huur"),
    line("nl", JOINT, "Eneco", "Af", "120,00", "Incasso", "Termijnbedrag"),
    line("nl", JOINT, "Albert Heijn 1403", "Af", "64,30", "Betaalautomaat", "Pasvolgnr: 002"),
  ].join("\r\n");
  const file = path.join(dataDir, "gezamenlijk.csv");
  await writeFile(file, `${text}\r\n`);
  return file;
}

const rows = (page) => page.getByTestId("staged-row");
const rowOf = (page, name) => rows(page).filter({ hasText: name });
const summary = (page) => page.getByTestId("import-summary");
const focused = (page) => page.evaluate(() => {
  const at = document.activeElement;
  return at ? `${at.tagName.toLowerCase()}${at.getAttribute("type") ? `:${at.getAttribute("type")}` : ""}${at.getAttribute("value") ? `=${at.getAttribute("value")}` : ""}${at.getAttribute("data-testid") ? `#${at.getAttribute("data-testid")}` : ""}` : "";
});
const flat = (text) => text.replace(/\s+/g, " ").trim();

async function openImport(page, url, label, account) {
  await open(page, url, label);
  await page.getByRole("heading", { name: label, exact: true }).waitFor();
  await page.locator("#import-account").selectOption({ label: `${account} (ING)` });
}

async function stage(page, file) {
  await page.getByTestId("file-chooser").setInputFiles(file);
  await page.getByTestId("staging-grid").waitFor();
}

/** Types the start of a category into the active row, takes it and confirms the row. */
async function categorise(page, typed, name) {
  await page.keyboard.type(typed);
  await page.getByTestId("option-list").getByText(name).waitFor();
  await page.keyboard.press("Enter");
  await page.getByTestId("option-list").waitFor({ state: "detached" });
  await page.keyboard.press("Enter");
}

export const tests = [
  {
    name: "a download of two own accounts books one, a file of that number asks before another account takes it, the joint file matches the typed and the generated payment",
    async run({ page, url, bridge, artefacts, dataDir }) {
      const home = await household(bridge);
      const sanne = home.categories[1];
      const daan = home.categories[home.daan];
      await pay(bridge, home.daan, home.accounts.joint, daan.huur, 145000, "Huur");
      await pay(bridge, home.daan, home.accounts.daan, daan.boodschappen, 8000, "Markthal");
      await must(bridge, "create_recurring", {
        personId: 1,
        name: "Eneco",
        flowType: "outflow",
        categoryId: sanne.energie,
        amount: 12000,
        billingCycle: "monthly",
        billingDay: 1,
        startDate: day(1),
        endDate: null,
        accountId: home.accounts.joint,
        autoCreate: true,
      });
      const due = await must(bridge, "recurring_catchup_preview", { personId: 1 });
      equal(due.ready.map((r) => [r.name, r.date]), [["Eneco", day(1)]], "one energy bill due");
      await must(bridge, "run_recurring_catchup", { personId: 1, confirmed: due.ready });

      // The download of all of Sanne's accounts, into her current account: which of them it is is asked first,
      // with the focus on the question.
      await openImport(page, url, "Importeren", "Betaal Sanne");
      await stage(page, await allAccountsFile(dataDir, "nl"));
      await eventually(async () => (await rows(page).count()) === 4, "four staged rows");
      const choice = page.getByTestId("file-accounts");
      equal(
        flat(await choice.innerText()),
        `Dit bestand bevat de regels van 2 rekeningen. Welke daarvan is Betaal Sanne? ${CURRENT} · 2 regels ${SAVINGS} · 2 regels Alleen de regels van die rekening worden geïmporteerd; de andere blijven grijs en worden niet geboekt.`,
        "the question names the file's accounts with their rows",
      );
      await eventually(async () => (await focused(page)) === `input:radio=${CURRENT}`, "the focus on the first number");
      ok(await page.getByRole("button", { name: "Importeren 0" }).isDisabled(), "no import before the choice");
      await page.keyboard.press("Space");
      await eventually(async () => (await rowOf(page, "Rente").innerText()).includes(`van rekening ${SAVINGS}`), "the savings rows greyed");
      ok((await rowOf(page, "Inleg").innerText()).includes(`van rekening ${SAVINGS}`), "both savings rows greyed");
      equal(await page.locator('[data-testid="staged-row"][data-other-account="true"]').count(), 2, "two rows of the other account");
      ok(await rowOf(page, "Rente").getByRole("checkbox").isDisabled(), "the other account's rows cannot be ticked");
      // Tab goes on from the question to the rows of this account.
      await page.keyboard.press("Tab");
      await eventually(async () => (await page.locator('[data-testid="staged-row"][data-active="true"]').innerText()).includes("Jumbo Utrecht"), "the first row of the account active");
      await categorise(page, "bood", "Boodschappen");
      await eventually(async () => (await page.locator('[data-testid="staged-row"][data-active="true"]').innerText()).includes("Albert Heijn 2209"), "the next row of the account");
      await categorise(page, "bood", "Boodschappen");
      await eventually(async () => (await summary(page).innerText()).includes("2 bevestigd"), "both confirmed");
      equal(flat(await summary(page).innerText()).split(" → ")[0], "ING · 2 rijen · 2 bevestigd · 0 dubbel · 2 van andere rekeningen", "the summary counts this account");
      await shootThemes(page, artefacts, "household-downloads-two-accounts-nl");
      await page.getByRole("button", { name: "Importeren 2" }).click();
      await page.getByTestId("import-done").waitFor();
      equal(
        await page.getByTestId("import-done").locator("p").first().innerText(),
        "2 transacties geïmporteerd · 2 rijen van andere rekeningen niet geboekt",
        "the savings rows are not booked",
      );
      const booked = await must(bridge, "list_transactions", { personId: 1, year: YEAR, month: MONTH });
      equal(
        booked.filter((t) => t.account_id === home.accounts.current).map((t) => [t.counterparty, t.amount]).sort(),
        [["Albert Heijn 2209", 1250], ["Jumbo Utrecht", 3000]],
        "only the current account's rows on the current account",
      );
      equal(booked.filter((t) => t.account_id === home.accounts.savings), [], "nothing on the savings account");

      // The card of the current account shows the number it was imported from.
      await open(page, url, "Financiën");
      await page.getByRole("tab", { name: "Rekeningen" }).click();
      const card = page.getByTestId("account-block").filter({ hasText: "Betaal Sanne" });
      await eventually(async () => (await card.getByTestId("account-import-number").count()) === 1, "the number on the card");
      equal(await card.getByTestId("account-import-number").innerText(), `Geïmporteerd van rekening ${CURRENT}`, "the card's number");
      equal(await page.getByTestId("account-import-number").count(), 1, "only that account remembers a number");
      await shootThemes(page, artefacts, "household-downloads-account-card-nl");

      // The same download again: the current account's number is chosen already, its rows are duplicates now.
      await openImport(page, url, "Importeren", "Betaal Sanne");
      await stage(page, await allAccountsFile(dataDir, "nl"));
      await eventually(async () => (await rows(page).count()) === 4, "four rows again");
      ok(await choice.getByRole("radio", { name: new RegExp(CURRENT) }).isChecked(), "the remembered number preselected");
      equal(await page.locator('[data-testid="staged-row"][data-other-account="true"]').count(), 2, "the savings rows greyed at once");
      await page.getByRole("button", { name: "Verwerpen" }).click();
      await page.getByTestId("drop-zone").waitFor();

      // A file of the current account's number alone, dropped onto the joint account: asked first; Cancel, which
      // has the focus, stages nothing.
      await page.locator("#import-account").selectOption({ label: "Gezamenlijk (ING)" });
      // The file chooser is reached by Tab from the account; its dialog is the desktop's, handed the file here.
      await page.locator("#import-account").focus();
      await page.keyboard.press("Tab");
      equal(await focused(page), "input:file#file-chooser", "Tab reaches the file chooser");
      await shootThemes(page, artefacts, "household-downloads-file-chooser-nl");
      const discards = bridge.commandsNamed("discard_import").length;
      await page.getByTestId("file-chooser").setInputFiles(await currentAccountFile(dataDir));
      const dialog = page.getByRole("dialog", { name: "Bestand van een andere rekening?" });
      await dialog.waitFor();
      equal(
        await dialog.locator("p").innerText(),
        `De regels van dit bestand zijn van rekening ${CURRENT}, die eerder in Betaal Sanne is geïmporteerd. Toch in Gezamenlijk importeren?`,
        "the question names the other account",
      );
      await eventually(
        async () => (await dialog.evaluate((d) => d.contains(document.activeElement) && document.activeElement.textContent)) === "Annuleren",
        "the focus on Cancel",
      );
      await shootThemes(page, artefacts, "household-downloads-elsewhere-nl");
      await page.keyboard.press("Enter");
      await dialog.waitFor({ state: "detached" });
      await eventually(() => bridge.commandsNamed("discard_import").length === discards + 1, "the staged file thrown away");
      const thrownAway = bridge.commandsNamed("discard_import").at(-1).args.batchId;
      equal((await must(bridge, "get_staged_rows", { batchId: thrownAway })).length, 0, "no row of it left");
      equal(await page.getByTestId("staging-grid").count(), 0, "no review");
      await page.getByTestId("drop-zone").waitFor();

      // The joint account's file: the rent Daan typed and the energy bill of the catch-up are matched to them.
      await stage(page, await jointFile(dataDir));
      await eventually(async () => (await rows(page).count()) === 3, "three joint rows");
      equal(await page.getByTestId("file-accounts").count(), 0, "a file of one account asks nothing");
      const matched = `gekoppeld aan je betaling van 01-${MM}-${YEAR} · aanvinken importeert als eigen betaling`;
      for (const name of ["Woonstichting De Linde", "Eneco"]) {
        const row = rowOf(page, name);
        ok((await row.innerText()).includes(matched), `${name} matched: ${await row.innerText()}`);
        equal(await row.getByRole("checkbox").isChecked(), false, `${name} left unticked, to be matched`);
        // A reason wider than its cell ends there, whole on hover, instead of running under the type and category.
        const fits = await row.getByTestId("row-reason").evaluate((reason) => {
          const cell = reason.closest('[role="gridcell"]');
          return reason.getBoundingClientRect().right <= cell.getBoundingClientRect().right + 0.5 && reason.title === reason.textContent;
        });
        ok(fits, `${name}'s reason stays in its cell`);
      }
      await eventually(async () => (await page.locator('[data-testid="staged-row"][data-active="true"]').innerText()).includes("Albert Heijn 1403"), "the new row active");
      await categorise(page, "bood", "Boodschappen");
      await eventually(async () => (await summary(page).innerText()).includes("1 bevestigd"), "the groceries confirmed");
      await shootThemes(page, artefacts, "household-downloads-joint-nl");
      await page.getByRole("button", { name: "Importeren 1" }).click();
      await page.getByTestId("import-done").waitFor();
      equal(
        await page.getByTestId("import-done").locator("p").first().innerText(),
        "1 transactie geïmporteerd · 2 regels gekoppeld aan geboekte betalingen",
        "one imported, two matched, nothing left out",
      );

      // Daan's month: each joint payment once, his typed rent now the bank's line, the others his copies.
      const his = await must(bridge, "list_transactions", { personId: home.daan, year: YEAR, month: MONTH });
      equal(
        his.map((t) => [t.amount, t.category_id, t.account_id]).sort((x, y) => x[0] - y[0]),
        [
          [6430, daan.boodschappen, home.accounts.joint],
          [8000, daan.boodschappen, home.accounts.daan],
          [12000, daan.energie, home.accounts.joint],
          [145000, daan.huur, home.accounts.joint],
        ],
        "Daan's four rows",
      );
      ok(his.find((t) => t.amount === 145000).description === "Huur" && his.find((t) => t.amount === 145000).import_hash, "his typed rent took the bank's line");
      const mine = await must(bridge, "list_transactions", { personId: 1, year: YEAR, month: MONTH });
      equal(
        mine.filter((t) => t.account_id === home.accounts.joint).map((t) => [t.amount, t.category_id, t.import_hash !== null]).sort((a, b) => a[0] - b[0]),
        [
          [6430, sanne.boodschappen, true],
          [12000, sanne.energie, true],
          [145000, sanne.huur, true],
        ],
        "Sanne's joint rows: her generated bill matched, her copy of the rent, her groceries",
      );
      await page.getByTestId("profile-button").click();
      await page.getByRole("menuitemradio", { name: "Daan" }).click();
      await eventually(async () => (await page.getByTestId("profile-name").innerText()) === "Daan", "Daan active");
      // The page opens anew below: on the profile the switch stored.
      await eventually(async () => Number((await must(bridge, "get_settings", {})).values.last_active_person_id) === home.daan, "the switch stored");
      await open(page, url, "Transacties");
      const listed = page.getByTestId("transaction-row");
      await eventually(async () => (await listed.count()) === 4, "four rows in Daan's month");
      const totals = (await page.getByTestId("totals").innerText()).replace(/\s+/g, " ");
      ok(totals.includes("€1.714,30"), `Daan's expenses: ${totals}`);
      const texts = (await listed.allInnerTexts()).map(flat);
      for (const amount of ["€1.450,00", "€120,00", "€64,30", "€80,00"]) {
        equal(texts.filter((t) => t.includes(amount)).length, 1, `${amount} once in Daan's month`);
      }
      await shootThemes(page, artefacts, "household-downloads-daan-month-nl", { fullPage: true });

      // The settlement: every shared payment once; the own-account payments decide.
      await open(page, url, "Verrekening");
      await page.getByTestId("settlement").waitFor();
      await eventually(async () => (await page.getByTestId("shared-item").count()) === 6, "six shared rows");
      equal(await page.getByTestId("settlement-sentence").innerText(), "Sanne is verschuldigd aan Daan €18,75", "the hand-computed sentence");
      const balances = (await page.getByTestId("balance-row").allInnerTexts()).map(flat);
      equal(
        balances,
        ["S Sanne Betaald: €42,50 Eerlijk aandeel: €61,25 −€18,75", "D Daan Betaald: €80,00 Eerlijk aandeel: €61,25 +€18,75"],
        "who paid what",
      );
      const items = (await page.getByTestId("shared-item").allInnerTexts()).map(flat);
      for (const [amount, line] of [
        ["€1.450,00", "Huur · Van Gezamenlijk"],
        ["€120,00", "Energie · Van Gezamenlijk"],
        ["€64,30", "Boodschappen · Van Gezamenlijk"],
        ["€30,00", "Boodschappen · Betaald door Sanne"],
        ["€12,50", "Boodschappen · Betaald door Sanne"],
        ["€80,00", "Boodschappen · Betaald door Daan"],
      ]) {
        const found = items.filter((text) => text.includes(amount));
        ok(found.length === 1 && found[0].includes(line), `${amount} once as ${line}: ${items.join(" | ")}`);
      }
      equal(
        (await must(bridge, "get_settlements", { year: YEAR, month: MONTH })).map((b) => [b.person_name, b.total_paid, b.fair_share, b.balance]),
        [
          ["Sanne", 4250, 6125, -1875],
          ["Daan", 8000, 6125, 1875],
        ],
        "the backend's balances",
      );
      console.log(`       settlement: ${items.join(" | ")}`);
      await shootThemes(page, artefacts, "household-downloads-settlement-nl", { fullPage: true });

      // In English: Sanne's download in the bank's English layout, into her savings account, which the question
      // tells apart from the number her current account was imported from.
      await must(bridge, "update_setting", { key: "language", value: "en" });
      await must(bridge, "update_setting", { key: "last_active_person_id", value: "1" });
      await page.goto(url);
      await eventually(async () => (await page.getByTestId("profile-name").innerText()) === "Sanne", "Sanne again");
      await open(page, url, "Settlement");
      await eventually(async () => (await page.getByTestId("settlement-sentence").innerText()) === "Sanne owes Daan €18,75", "the English sentence");
      await eventually(async () => (await page.getByTestId("shared-item").count()) === 6, "six shared rows in English");
      await shootThemes(page, artefacts, "household-downloads-settlement-en", { fullPage: true });
      await open(page, url, "Finances");
      await page.getByRole("tab", { name: "Accounts" }).click();
      // The joint account now remembers its own number too.
      await eventually(async () => (await page.getByTestId("account-import-number").count()) === 2, "the cards in English");
      equal(
        await page.getByTestId("account-import-number").allInnerTexts(),
        [`Imported from account ${CURRENT}`, `Imported from account ${JOINT}`],
        "the English cards",
      );
      await shootThemes(page, artefacts, "household-downloads-account-card-en");
      await openImport(page, url, "Import", "Spaar Sanne");
      await stage(page, await allAccountsFile(dataDir, "en"));
      await eventually(async () => (await rows(page).count()) === 4, "four rows in English");
      equal(
        flat(await choice.innerText()),
        `This file holds the rows of 2 accounts. Which of them is Spaar Sanne? ${CURRENT} · 2 rows · imported into Betaal Sanne before ${SAVINGS} · 2 rows Only that account's rows are imported; the others stay greyed and are not booked.`,
        "the English question",
      );
      await page.keyboard.press("ArrowDown");
      ok(await choice.getByRole("radio", { name: new RegExp(SAVINGS) }).isChecked(), "the savings number chosen by arrow");
      await eventually(async () => (await rowOf(page, "Jumbo Utrecht").innerText()).includes(`from account ${CURRENT}`), "the current account's rows greyed");
      equal(flat(await summary(page).innerText()).split(" → ")[0], "ING · 2 rows · 0 confirmed · 0 duplicates · 2 from other accounts · 2 counterparties need a category", "the English summary");
      await shootThemes(page, artefacts, "household-downloads-two-accounts-en");
      await page.getByRole("button", { name: "Discard" }).click();
      await page.getByTestId("drop-zone").waitFor();

      await page.locator("#import-account").selectOption({ label: "Gezamenlijk (ING)" });
      await page.getByTestId("file-chooser").setInputFiles(await currentAccountFile(dataDir));
      const asked = page.getByRole("dialog", { name: "Another account's file?" });
      await asked.waitFor();
      equal(
        await asked.locator("p").innerText(),
        `The rows of this file are of account ${CURRENT}, which was imported into Betaal Sanne before. Import them into Gezamenlijk anyway?`,
        "the English question before staging",
      );
      await shootThemes(page, artefacts, "household-downloads-elsewhere-en");
      await page.keyboard.press("Escape");
      await asked.waitFor({ state: "detached" });
      await page.getByTestId("drop-zone").waitFor();
      await must(bridge, "update_setting", { key: "language", value: "nl" });
    },
  },
];
