// A household of three against the real backend: a couple (Anna and Bram) and their grown-up daughter Lotte, each
// with an own account, the couple's joint account in both their budgets. The groceries are shared by all three at
// 45/45/10, the energy by the couple only at 60/40 (Lotte has no such category). Each pays one cost from an own
// account and Anna types a grocery payment from the joint account; the settlement screen names every profile that
// owes or is owed and shows each row's split.
//
// The month by hand:
//   Anna   Boodschappen Markt   120,00 (own)  → Anna 54,00, Bram 54,00, Lotte 12,00
//   Bram   Energie Vattenfall    90,00 (own)  → Anna 54,00, Bram 36,00 (Lotte shares no energy)
//   Lotte  Boodschappen Jumbo    40,00 (own)  → Anna 18,00, Bram 18,00, Lotte 4,00
//   Anna   Boodschappen Lidl     60,00 (joint account): the common pot's, counted for no one
//   paid        Anna 120,00          Bram 90,00           Lotte 40,00
//   fair share  Anna 126,00          Bram 108,00          Lotte 16,00
//   balance     Anna −6,00           Bram −18,00          Lotte +24,00
//   → "Bram owes Lotte €18,00 and Anna owes Lotte €6,00"
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";
import { MM, YEAR, open } from "../household.mjs";

const MONTH = Number(MM);
const day = (d) => `${YEAR}-${MM}-${String(d).padStart(2, "0")}`;

async function must(bridge, cmd, args) {
  const answer = await bridge.invoke(cmd, args);
  ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

async function sharedCategory(bridge, personId, name, splitRatio) {
  return (await must(bridge, "create_category", { personId, name, flowTypeGroup: "outflow", scope: "shared", splitRatio, sortOrder: null, color: null })).id;
}

async function pay(bridge, personId, accountId, categoryId, amount, date, description) {
  return must(bridge, "create_transaction", {
    cmd: { person_id: personId, account_id: accountId, date, flow_type: "outflow", category_id: categoryId, amount, description, counterparty: null, is_refund: false, allow_before_start: true },
  });
}

async function household(bridge) {
  await skipWizard(bridge);
  await must(bridge, "update_person", { id: 1, name: "Anna", planningStartYear: null });
  const bram = (await must(bridge, "create_person", { name: "Bram" })).id;
  const lotte = (await must(bridge, "create_person", { name: "Lotte" })).id;
  const account = async (personId, name) => (await must(bridge, "create_account", { personId, name, bankName: "ING", accountType: "current" })).id;
  const joint = await account(1, "Gezamenlijk");
  await must(bridge, "link_account_to_profile", { personId: bram, accountId: joint, includeInBudget: true });
  const own = { 1: await account(1, "Betaal Anna"), [bram]: await account(bram, "Betaal Bram"), [lotte]: await account(lotte, "Betaal Lotte") };
  const groceries = { 1: await sharedCategory(bridge, 1, "Boodschappen", 0.45), [bram]: await sharedCategory(bridge, bram, "Boodschappen", 0.45), [lotte]: await sharedCategory(bridge, lotte, "Boodschappen", 0.1) };
  const energy = { 1: await sharedCategory(bridge, 1, "Energie", 0.6), [bram]: await sharedCategory(bridge, bram, "Energie", 0.4) };
  return { bram, lotte, joint, own, groceries, energy };
}

async function openSettlement(page, url, label) {
  await open(page, url, label);
  await page.getByTestId("settlement").waitFor();
}

const flat = (text) => text.replace(/\s+/g, " ").trim();

export const tests = [
  {
    name: "a household of three: each profile bears its share of what it shares, and the sentence names all three",
    async run({ page, url, bridge, artefacts }) {
      const home = await household(bridge);
      await pay(bridge, 1, home.own[1], home.groceries[1], 12000, day(3), "Markt");
      await pay(bridge, home.bram, home.own[home.bram], home.energy[home.bram], 9000, day(4), "Vattenfall");
      await pay(bridge, home.lotte, home.own[home.lotte], home.groceries[home.lotte], 4000, day(5), "Jumbo");
      await pay(bridge, 1, home.joint, home.groceries[1], 6000, day(2), "Lidl");

      const balances = await must(bridge, "get_settlements", { year: YEAR, month: MONTH });
      equal(
        balances.map((b) => [b.person_name, b.total_paid, b.fair_share, b.balance]),
        [
          ["Anna", 12000, 12600, -600],
          ["Bram", 9000, 10800, -1800],
          ["Lotte", 4000, 1600, 2400],
        ],
        "the hand-computed balances",
      );
      const answered = await must(bridge, "get_settlement_items", { year: YEAR, month: MONTH });
      const shares = (item) => item.shares.map((s) => [s.person_id, s.share]);
      equal(
        answered.map((item) => [item.description, item.full_amount, item.paid_from_account, shares(item)]),
        [
          ["Jumbo", 4000, null, [[1, 1800], [home.bram, 1800], [home.lotte, 400]]],
          ["Vattenfall", 9000, null, [[1, 5400], [home.bram, 3600]]],
          ["Markt", 12000, null, [[1, 5400], [home.bram, 5400], [home.lotte, 1200]]],
          ["Lidl", 6000, "Gezamenlijk", [[1, 2700], [home.bram, 2700], [home.lotte, 600]]],
        ],
        "the items with their shares",
      );

      await openSettlement(page, url, "Verrekening");
      const sentence = page.getByTestId("settlement-sentence");
      await eventually(async () => (await sentence.count()) === 1 && (await sentence.innerText()) === "Bram is verschuldigd aan Lotte €18,00 en Anna is verschuldigd aan Lotte €6,00", "the Dutch sentence");
      equal(
        (await page.getByTestId("balance-row").allInnerTexts()).map(flat),
        [
          "A Anna Betaald: €120,00 Eerlijk aandeel: €126,00 −€6,00",
          "B Bram Betaald: €90,00 Eerlijk aandeel: €108,00 −€18,00",
          "L Lotte Betaald: €40,00 Eerlijk aandeel: €16,00 +€24,00",
        ],
        "who paid what",
      );
      const items = (await page.getByTestId("shared-item").allInnerTexts()).map(flat);
      equal(items.length, 4, `four shared rows (${items})`);
      for (const [index, [title, line, amount, split]] of [
        ["Jumbo", "Boodschappen · Betaald door Lotte", "€40,00", "10/45/45"],
        ["Vattenfall", "Energie · Betaald door Bram", "€90,00", "40/60"],
        ["Markt", "Boodschappen · Betaald door Anna", "€120,00", "45/45/10"],
        ["Lidl", "Boodschappen · Van Gezamenlijk", "€60,00", "45/45/10"],
      ].entries()) {
        const text = items[index];
        ok(text.includes(title) && text.includes(line) && text.includes(amount) && text.includes(`${split} verdeling`), `row ${title}: ${text}`);
      }
      const splits = page.getByTestId("shared-item-split");
      equal(await splits.nth(0).getAttribute("title"), "Lotte 10% · Anna 45% · Bram 45%", "who bears Lotte's groceries");
      equal(await splits.nth(1).getAttribute("title"), "Bram 40% · Anna 60%", "who bears the energy");
      await shootThemes(page, artefacts, "three-profiles-settlement-nl", { fullPage: true });

      // The month switcher by keyboard alone: to the month before (nothing shared) and back.
      await page.getByRole("button", { name: "Vorige maand" }).focus();
      await page.keyboard.press("Enter");
      await page.getByTestId("nothing-owed").waitFor();
      await page.getByRole("button", { name: "Volgende maand" }).focus();
      await page.keyboard.press("Enter");
      await eventually(async () => (await sentence.count()) === 1, "the month again");

      await must(bridge, "update_setting", { key: "language", value: "en" });
      await openSettlement(page, url, "Settlement");
      await eventually(async () => (await sentence.count()) === 1 && (await sentence.innerText()) === "Bram owes Lotte €18,00 and Anna owes Lotte €6,00", "the English sentence");
      const english = (await page.getByTestId("shared-item").allInnerTexts()).map(flat);
      ok(english[0].includes("Paid by Lotte") && english[0].includes("10/45/45 split"), `the English row: ${english[0]}`);
      ok(english[3].includes("From Gezamenlijk"), `the English joint row: ${english[3]}`);
      await shootThemes(page, artefacts, "three-profiles-settlement-en", { fullPage: true });
      await must(bridge, "update_setting", { key: "language", value: "nl" });
    },
  },
];
