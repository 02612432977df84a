// The settlement screen against the real backend: a household of one needs none; with two profiles paying into
// shared categories the sentence names who owes whom, a month without shared costs says that nobody owes anything,
// and the shared rows show their payer and split.
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const now = new Date();
const YEAR = now.getFullYear();
const MONTH = now.getMonth() + 1;
const iso = (day) => `${YEAR}-${String(MONTH).padStart(2, "0")}-${String(day).padStart(2, "0")}`;

async function openSettlement(page, url, label = "Verrekening") {
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await page.locator("aside nav button", { hasText: label }).click();
  await page.getByTestId("settlement").waitFor();
}

async function sharedSetUp(bridge, personId, name, splitRatio) {
  const category = await bridge.invoke("create_category", {
    personId,
    name: "Huishouden",
    flowTypeGroup: "outflow",
    scope: "shared",
    splitRatio,
    sortOrder: null,
    color: null,
  });
  ok(category.ok, `category: ${JSON.stringify(category.error)}`);
  const account = await bridge.invoke("create_account", { personId, name: `Rekening ${name}`, bankName: "", accountType: "current" });
  ok(account.ok, `account: ${JSON.stringify(account.error)}`);
  return { category: category.value.id, account: account.value.id };
}

async function pay(bridge, personId, setUp, amount, day, description) {
  const answer = await bridge.invoke("create_transaction", {
    cmd: {
      person_id: personId,
      account_id: setUp.account,
      date: iso(day),
      flow_type: "outflow",
      category_id: setUp.category,
      amount,
      description,
      counterparty: null,
      is_refund: false,
      allow_before_start: true,
    },
  });
  ok(answer.ok, `transaction: ${JSON.stringify(answer.error)}`);
}

export const tests = [
  {
    name: "one profile needs no settlement; two profiles get the sentence and the shared rows",
    async run({ page, url, bridge, artefacts }) {
      await skipWizard(bridge);
      await openSettlement(page, url);
      await page.getByTestId("no-settlement").waitFor();
      ok((await page.getByTestId("no-settlement").innerText()).includes("Geen verrekening in het huishouden nodig"), "note for one profile");

      const bram = (await bridge.invoke("create_person", { name: "Bram" })).value;
      // Each profile's "Huishouden" carries its own share of the household's costs: 60 % for Me, 40 % for Bram.
      const me = await sharedSetUp(bridge, 1, "Me", 0.6);
      const his = await sharedSetUp(bridge, bram.id, "Bram", 0.4);
      await pay(bridge, 1, me, 20000, 3, "Boodschappen week 1");
      await pay(bridge, bram.id, his, 5000, 4, null);

      await openSettlement(page, url);
      await page.getByTestId("settlement-summary").waitFor();
      const balances = (await bridge.invoke("get_settlements", { year: YEAR, month: MONTH })).value;
      equal(balances.length, 2, "two balances");
      const sorted = [...balances].sort((x, y) => x.balance - y.balance);
      ok(sorted[1].balance > 0, `someone is ahead (${JSON.stringify(balances)})`);
      const amount = `€${(Math.abs(sorted[0].balance) / 100).toFixed(2).replace(".", ",")}`;
      equal(
        await page.getByTestId("settlement-sentence").innerText(),
        `${sorted[0].person_name} is verschuldigd aan ${sorted[1].person_name} ${amount}`,
        "the sentence",
      );
      equal(await page.getByTestId("balance-row").count(), 2, "who paid what");
      const rows = await page.getByTestId("shared-item").allInnerTexts();
      equal(rows.length, 2, "two shared rows");
      ok(rows.some((r) => r.includes("Boodschappen week 1") && r.includes("Betaald door Me") && r.includes("60/40 verdeling")), `row of Me (${rows})`);
      // Without a description the category name is the title as well.
      ok(rows.some((r) => r.split("Huishouden").length === 3 && r.includes("Betaald door Bram")), `row of Bram (${rows})`);
      await shootThemes(page, artefacts, "settlement-nl", { fullPage: true });

      // The month before has nothing shared: no sentence but the words that nobody owes anything, the empty list note.
      await page.getByRole("button", { name: "Vorige maand" }).click();
      await page.getByText("Geen gedeelde transacties deze maand.").waitFor();
      equal(await page.getByTestId("settlement-sentence").count(), 0, "no sentence when all is even");
      equal(await page.getByTestId("nothing-owed").innerText(), "Niemand is deze maand iemand iets verschuldigd.", "nothing owed");
      await page.getByRole("button", { name: "Volgende maand" }).click();
      await page.getByTestId("settlement-summary").waitFor();

      ok((await bridge.invoke("update_setting", { key: "language", value: "en" })).ok, "english");
      await openSettlement(page, url, "Settlement");
      await page.getByTestId("settlement-summary").waitFor();
      ok((await page.getByTestId("settlement-sentence").innerText()).includes(" owes "), "english sentence");
      await shootThemes(page, artefacts, "settlement-en", { fullPage: true });
      ok((await bridge.invoke("update_setting", { key: "language", value: "nl" })).ok, "back to dutch");
    },
  },
];
