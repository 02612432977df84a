// A couple's month against the real backend: Sanne and Daan each pay a shared cost from their own account, Sanne
// types the rent she paid from the joint account, then imports the joint account's bank file, in which the rent is
// already booked, the energy bill and the groceries are new and one line has a date that does not exist. Payments
// from the joint account come from the common pot: the settlement lists them once, marked as paid from that
// account, and only the own-account payments decide who owes whom. The screen follows every change while it is
// open, and a month of joint payments only says that nobody owes anything.
//
// The month by hand (Huur and Boodschappen shared 50/50 in both profiles; Energie 70 % for Sanne, 30 % for Daan):
//   own accounts:  Sanne  Boodschappen week  126,40  → Sanne 63,20, Daan 63,20
//                  Daan   Gasunie            50,00  → Daan 15,00 (his 30 %), Sanne 35,00
//   paid           Sanne 126,40               Daan 50,00
//   fair share     Sanne 63,20 + 35,00 = 98,20 Daan 63,20 + 15,00 = 78,20
//   balance        Sanne +28,20               Daan −28,20      → "Daan owes Sanne €28,20"
//   joint account: Huur 1.150,00 (typed), Eneco 98,00, Albert Heijn 64,30 (imported): counted for no one.
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";
import { MM, YEAR, open } from "../household.mjs";

const MONTH = Number(MM);
const day = (d) => `${YEAR}-${MM}-${String(d).padStart(2, "0")}`;
const previous = MONTH === 1 ? { year: YEAR - 1, month: 12 } : { year: YEAR, month: MONTH - 1 };

async function must(bridge, cmd, args) {
  const answer = await bridge.invoke(cmd, args);
  ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

/** The profile's expense category of that name made shared at the ratio, created when the profile has none. */
async function sharedCategory(bridge, personId, name, splitRatio) {
  const fields = { name, flowTypeGroup: "outflow", scope: "shared", splitRatio, sortOrder: null, color: null };
  const existing = (await must(bridge, "list_categories", { personId })).find((c) => c.name === name && c.flow_type_group === "outflow");
  if (existing) return (await must(bridge, "update_category", { id: existing.id, ...fields })).id;
  return (await must(bridge, "create_category", { personId, ...fields })).id;
}

async function pay(bridge, personId, accountId, categoryId, amount, date, description, counterparty = null) {
  return must(bridge, "create_transaction", {
    cmd: { person_id: personId, account_id: accountId, date, flow_type: "outflow", category_id: categoryId, amount, description, counterparty, is_refund: false, allow_before_start: true },
  });
}

/** Two profiles with an own account each, the joint account in both budgets, and the three shared categories. */
async function couple(bridge) {
  await skipWizard(bridge);
  await must(bridge, "update_person", { id: 1, name: "Sanne", planningStartYear: null });
  const daan = (await must(bridge, "create_person", { name: "Daan" })).id;
  const account = async (personId, name) => (await must(bridge, "create_account", { personId, name, bankName: "ING", accountType: "current" })).id;
  const joint = await account(1, "Gezamenlijk");
  await must(bridge, "link_account_to_profile", { personId: daan, accountId: joint, includeInBudget: true });
  const categories = {};
  for (const [personId, energie] of [
    [1, 0.7],
    [daan, 0.3],
  ]) {
    categories[personId] = {
      huur: await sharedCategory(bridge, personId, "Huur", 0.5),
      energie: await sharedCategory(bridge, personId, "Energie", energie),
      boodschappen: await sharedCategory(bridge, personId, "Boodschappen", 0.5),
    };
  }
  return { daan, joint, own: { 1: await account(1, "Betaal Sanne"), [daan]: await account(daan, "Betaal Daan") }, categories };
}

/** The joint account's download: the rent already typed, two new payments, and a line dated 30 February. */
async function bankFile(dataDir) {
  const line = (date, name, amount, memo) => `"${date}";"${name}";"NL01INGB0001234567";"";"IC";"Af";"${amount}";"Incasso";"${memo}";"1.000,00";""`;
  const text = [
    '"Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag"',
    line(`${YEAR}${MM}02`, "Woonstichting De Linde", "1.150,00", "Huur"),
    line(`${YEAR}${MM}05`, "Eneco", "98,00", "Termijnbedrag"),
    line(`${YEAR}${MM}06`, "Albert Heijn 1403", "64,30", "Pasvolgnr: 002"),
    line(`${YEAR}0230`, "Bakkerij Van Dam", "4,50", "Pasvolgnr: 002"),
  ].join("\r\n");
  const file = path.join(dataDir, "gezamenlijk.csv");
  await writeFile(file, `${text}\r\n`);
  return file;
}

const settled = (page) => page.getByTestId("settlement-sentence");

async function openSettlement(page, url, label = "Verrekening") {
  await open(page, url, label);
  await page.getByTestId("settlement").waitFor();
}

export const tests = [
  {
    name: "a couple's month with own and joint shared costs, a typed rent and the bank file settles on the own-account payments",
    async run({ page, url, bridge, artefacts, dataDir }) {
      const home = await couple(bridge);
      const sanne = home.categories[1];
      const daan = home.categories[home.daan];

      // A month before, the joint account paid the only shared cost: nobody owes anything.
      const before = `${previous.year}-${String(previous.month).padStart(2, "0")}-15`;
      await pay(bridge, 1, home.joint, sanne.boodschappen, 4500, before, "Markt");

      await pay(bridge, 1, home.own[1], sanne.boodschappen, 12640, day(3), "Boodschappen week");
      await pay(bridge, 1, home.joint, sanne.huur, 115000, day(1), "Huur");

      await openSettlement(page, url);
      await eventually(async () => (await settled(page).innerText()) === "Daan is verschuldigd aan Sanne €63,20", "only Sanne's groceries count");

      // Daan's energy bill is saved elsewhere while the screen is open: the sentence follows at once.
      await pay(bridge, home.daan, home.own[home.daan], daan.energie, 5000, day(4), null, "Gasunie");
      await eventually(async () => (await settled(page).innerText()) === "Daan is verschuldigd aan Sanne €28,20", "the sentence after Daan's payment");

      // The joint account's bank file: the typed rent is already booked, the impossible date cannot be imported.
      await open(page, url, "Importeren");
      await page.getByRole("heading", { name: "Importeren", exact: true }).waitFor();
      await page.locator("#import-account").selectOption({ label: "Gezamenlijk (ING)" });
      const file = await bankFile(dataDir);
      await page.getByTestId("file-chooser").setInputFiles(file);
      await page.getByTestId("staging-grid").waitFor();
      const rows = page.getByTestId("staged-row");
      await eventually(async () => (await rows.count()) === 4, "four staged rows");
      const rowOf = (name) => rows.filter({ hasText: name });
      // The rent Sanne typed already books the bank's line: matched to it and left open, which a tick would still
      // import as a payment of its own.
      const rent = rowOf("Woonstichting");
      ok(
        (await rent.innerText()).includes(`gekoppeld aan je betaling van 01-${MM}-${YEAR} · aanvinken importeert als eigen betaling`),
        `the rent is matched to the typed one: ${await rent.innerText()}`,
      );
      equal([await rent.getByRole("checkbox").isChecked(), await rent.getByRole("checkbox").isDisabled()], [false, false], "the rent left open");
      const bakery = rowOf("Bakkerij");
      ok((await bakery.innerText()).includes("datum bestaat niet · wordt niet geïmporteerd"), `the impossible date: ${await bakery.innerText()}`);
      equal([await bakery.getByRole("checkbox").isChecked(), await bakery.getByRole("checkbox").isDisabled()], [false, true], "not importable");

      // Confirm all can confirm nothing yet, and says what it left.
      await page.getByRole("button", { name: "Alles bevestigen" }).click();
      equal(
        await page.getByTestId("confirm-all-note").innerText(),
        "Alles bevestigen bevestigde 0 en liet 4 onbevestigd (zonder categorie: 2 · dubbel: 1 · niet te importeren: 1)",
        "what confirm all left",
      );
      await shootThemes(page, artefacts, "joint-month-import-nl");

      const summary = page.getByTestId("import-summary");
      for (const [i, [typed, name]] of [
        ["ener", "Energie"],
        ["bood", "Boodschappen"],
      ].entries()) {
        await page.keyboard.type(typed);
        await page.getByTestId("option-list").getByText(name).waitFor();
        await page.keyboard.press("Enter");
        await page.keyboard.press("Enter");
        await eventually(async () => (await summary.innerText()).includes(`${i + 1} bevestigd`), `${name} confirmed`);
      }
      await page.getByRole("button", { name: "Importeren 2" }).click();
      await page.getByTestId("import-done").waitFor();
      equal(
        await page.getByTestId("import-done").locator("p").first().innerText(),
        "2 transacties geïmporteerd · 1 regel gekoppeld aan een geboekte betaling · 1 rij weggelaten",
        "two payments imported, the rent matched, the impossible date left out",
      );
      await shootThemes(page, artefacts, "joint-month-import-done-nl");

      // Daan's copies of the joint payments land in his categories of the same name.
      const his = await must(bridge, "list_transactions", { personId: home.daan, year: YEAR, month: MONTH });
      const copyOf = (counterparty) => his.find((t) => t.counterparty === counterparty);
      equal([copyOf("Eneco")?.category_id, copyOf("Albert Heijn 1403")?.category_id], [daan.energie, daan.boodschappen], "the partner's categories");
      // The matched rent reaches Daan too, once, in his rent category.
      const rents = his.filter((t) => t.amount === 115000);
      equal(rents.map((t) => [t.category_id, t.account_id]), [[daan.huur, home.joint]], "the partner's copy of the matched rent");

      // The settlement: the joint payments once each, marked; the sentence and balances from the own accounts.
      await openSettlement(page, url);
      await eventually(async () => (await page.getByTestId("shared-item").count()) === 5, "five shared rows");
      equal(await settled(page).innerText(), "Daan is verschuldigd aan Sanne €28,20", "the hand-computed sentence");
      const balances = await page.getByTestId("balance-row").allInnerTexts();
      const flat = (text) => text.replace(/\s+/g, " ").trim();
      equal(balances.map(flat), ["S Sanne Betaald: €126,40 Eerlijk aandeel: €98,20 +€28,20", "D Daan Betaald: €50,00 Eerlijk aandeel: €78,20 −€28,20"], "who paid what");
      const items = (await page.getByTestId("shared-item").allInnerTexts()).map(flat);
      const itemOf = (title) => items.find((text) => text.includes(title));
      for (const [title, line, amount, split] of [
        ["Huur", "Huur · Van Gezamenlijk", "€1.150,00", "50/50"],
        ["Boodschappen week", "Boodschappen · Betaald door Sanne", "€126,40", "50/50"],
        ["Gasunie", "Energie · Betaald door Daan", "€50,00", "30/70"],
        ["Eneco", "Energie · Van Gezamenlijk", "€98,00", null],
        ["Albert Heijn 1403", "Boodschappen · Van Gezamenlijk", "€64,30", "50/50"],
      ]) {
        const text = itemOf(title);
        ok(text && text.includes(line) && text.includes(amount) && (split === null || text.includes(`${split} verdeling`)), `row ${title}: ${text} (${items})`);
      }
      equal(await page.locator('[data-testid="shared-item"][data-joint="true"]').count(), 3, "three rows from the joint account");
      ok(await page.getByTestId("joint-note").isVisible(), "the note on joint payments");
      const answered = await must(bridge, "get_settlements", { year: YEAR, month: MONTH });
      equal(
        answered.map((b) => [b.person_name, b.total_paid, b.fair_share, b.balance]),
        [
          ["Sanne", 12640, 9820, 2820],
          ["Daan", 5000, 7820, -2820],
        ],
        "the backend's balances",
      );
      console.log(`       month: ${items.join(" | ")}`);
      await shootThemes(page, artefacts, "joint-month-settlement-nl", { fullPage: true });

      await page.getByRole("button", { name: "Vorige maand" }).click();
      await page.getByTestId("nothing-owed").waitFor();
      equal(
        await page.getByTestId("nothing-owed").innerText(),
        "Alle gedeelde kosten van deze maand zijn van een gezamenlijke rekening betaald, dus niemand is iemand iets verschuldigd.",
        "a month of joint payments only",
      );
      ok((await page.getByTestId("shared-item").innerText()).includes("Van Gezamenlijk"), "the market, from the joint account");
      await shootThemes(page, artefacts, "joint-month-previous-nl", { fullPage: true });

      // The same month in English, and the bank file again: every line now booked or not importable.
      await must(bridge, "update_setting", { key: "language", value: "en" });
      await openSettlement(page, url, "Settlement");
      await eventually(async () => (await page.getByTestId("shared-item").count()) === 5, "five shared rows in English");
      equal(await settled(page).innerText(), "Daan owes Sanne €28,20", "the English sentence");
      ok((await page.getByTestId("shared-item").filter({ hasText: "Eneco" }).innerText()).includes("From Gezamenlijk"), "the English mark");
      await shootThemes(page, artefacts, "joint-month-settlement-en", { fullPage: true });
      await page.getByRole("button", { name: "Previous month" }).click();
      equal(
        await page.getByTestId("nothing-owed").innerText(),
        "Every shared cost this month was paid from a joint account, so nobody owes anyone anything.",
        "the English words for nothing owed",
      );

      await open(page, url, "Import");
      await page.getByRole("heading", { name: "Import", exact: true }).waitFor();
      await page.locator("#import-account").selectOption({ label: "Gezamenlijk (ING)" });
      await page.getByTestId("file-chooser").setInputFiles(file);
      await page.getByTestId("staging-grid").waitFor();
      await eventually(async () => (await rows.count()) === 4, "the four rows again");
      ok((await rowOf("Bakkerij").innerText()).includes("no such date · not imported"), "the English reason");
      await page.getByRole("button", { name: "Confirm all" }).click();
      equal(
        await page.getByTestId("confirm-all-note").innerText(),
        "Confirm all confirmed 0 and left 4 unconfirmed (duplicate: 3 · not importable: 1)",
        "what confirm all left, in English",
      );
      await shootThemes(page, artefacts, "joint-month-import-en");
      await page.getByRole("button", { name: "Discard" }).click();
      await page.getByTestId("drop-zone").waitFor();
      await must(bridge, "update_setting", { key: "language", value: "nl" });
    },
  },
];
