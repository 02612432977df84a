// The overview against the real backend: a seeded month shows its group tables, the three donuts, the trend chart
// and the savings rate; the month steps back and forth; screenshots in both languages and both themes.
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const now = new Date();
const YEAR = now.getFullYear();
const MONTH = now.getMonth() + 1;
const iso = (year, month, day) => `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;

async function add(bridge, accountId, flow, category, amount, day = 5, month = MONTH, isRefund = false) {
  const answer = await bridge.invoke("create_transaction", {
    cmd: {
      person_id: 1,
      account_id: accountId,
      date: iso(YEAR, month, day),
      flow_type: flow,
      category_id: category,
      amount,
      description: null,
      counterparty: null,
      is_refund: isRefund,
      allow_before_start: true,
    },
  });
  ok(answer.ok, `transaction stored: ${JSON.stringify(answer.error)}`);
}

async function budget(bridge, category, amount, month = MONTH) {
  ok((await bridge.invoke("set_budget", { personId: 1, categoryId: category, year: YEAR, month, plannedAmount: amount })).ok, "budget stored");
}

export const tests = [
  {
    name: "a seeded month shows its tables, donuts, trend and savings rate",
    async run({ page, url, bridge, artefacts }) {
      await skipWizard(bridge);
      const account = (await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).value;
      // Salaris 3.000,00, Boodschappen 450,00 of 500,00, Huur 1.200,00 of 1.200,00, Sparen 600,00 of 500,00.
      await add(bridge, account.id, "inflow", 1, 300000, 20);
      await add(bridge, account.id, "outflow", 2, 45000);
      await add(bridge, account.id, "outflow", 3, 120000);
      await add(bridge, account.id, "savings_transfer", 6, 60000);
      await budget(bridge, 1, 300000);
      await budget(bridge, 2, 50000);
      await budget(bridge, 3, 120000);
      await budget(bridge, 6, 50000);
      const other = MONTH === 1 ? 2 : 1;
      await add(bridge, account.id, "inflow", 1, 280000, 10, other);
      await add(bridge, account.id, "outflow", 2, 30000, 10, other);

      await page.goto(url);
      await page.getByTestId("overview").waitFor();
      const dutchMonths = ["Januari", "Februari", "Maart", "April", "Mei", "Juni", "Juli", "Augustus", "September", "Oktober", "November", "December"];
      equal(await page.getByTestId("overview-period").innerText(), `${dutchMonths[MONTH - 1]} ${YEAR}`, "the current month");
      equal(await page.getByTestId("savings-rate").innerText(), "20,0%", "savings rate: 600 of 3.000");
      equal(await page.getByTestId("net-income").innerText(), "€750,00", "net income");
      // 3.000 − (500 + 1.200) − 500
      equal(await page.getByTestId("remaining-to-allocate").innerText(), "€800,00", "remaining to allocate");

      const expenses = page.getByTestId("table-outflow");
      equal(await expenses.getByTestId("group-row").allInnerTexts().then((rows) => rows.map((r) => r.split("\t")[0].trim())), ["Huur", "Boodschappen"], "expense rows by tracked");
      equal(await expenses.getByTestId("completion").nth(1).innerText(), "90%", "groceries at 90%");
      equal(await expenses.getByTestId("completion").nth(1).getAttribute("data-tone"), "ochre", "90% is ochre");
      ok((await page.getByTestId("table-savings_transfer").getByTestId("group-total").innerText()).includes("€100,00"), "savings excess in the total");
      equal(await page.getByTestId("table-debt_payment").count(), 0, "no debt table without rows");

      equal(await page.getByTestId("donut").count(), 3, "three donuts");
      equal(await page.getByTestId("donut-empty").count(), 0, "no empty donut");
      equal(await page.getByTestId("donut-total").allInnerTexts(), ["€3.000,00", "€1.650,00", "€600,00"], "donut totals");
      // The rings are drawn once the chart script has arrived, which may be just after the figures: at least four.
      await page.locator('[data-testid="donut"] .recharts-pie-sector').nth(3).waitFor();
      await page.getByTestId("trend-chart").locator('[data-testid="bar-income"]').first().waitFor();
      ok((await page.getByTestId("trend-chart").locator('[data-testid="bar-expenses"]').count()) >= 2, "expense bars in two months");
      ok((await page.getByTestId("trend-chart").innerText()).includes("Jan"), "month labels");
      equal(await page.getByTestId("period-progress").innerText(), `${Math.round((now.getDate() / new Date(YEAR, MONTH, 0).getDate()) * 100)}%`, "period progress");

      // Hovering a month shows the tooltip with tracked and budget.
      const box = await page.getByTestId("trend-chart").boundingBox();
      await page.mouse.move(box.x + 64 + ((box.width - 64) / 12) * (MONTH - 0.5), box.y + 200);
      await eventually(async () => (await page.getByTestId("trend-chart").locator(".recharts-tooltip-wrapper").innerText()).includes("/ budget"), "trend tooltip");
      await shootThemes(page, artefacts, "overview-nl", { fullPage: true });
      await page.mouse.move(0, 0);

      // The previous month and back; a month without anything shows empty donuts and 0 in sage.
      await page.getByRole("button", { name: "Volgende maand" }).click();
      await eventually(async () => (await page.getByTestId("donut-empty").count()) === 3, "three empty donuts next month");
      equal(await page.getByTestId("period-progress").innerText(), "0%", "a future month");
      equal(await page.getByTestId("savings-rate").innerText(), "0,0%", "no income, no rate");
      equal(await page.getByTestId("group-row").count(), 0, "no tables");
      await page.getByRole("button", { name: "Vorige maand" }).click();
      await page.getByRole("button", { name: "Vorige maand" }).click();
      await eventually(async () => (await page.getByTestId("period-progress").innerText()) === "100%", "a past month");

      // A new transaction elsewhere reloads the shown month.
      await page.getByRole("button", { name: "Volgende maand" }).click();
      await eventually(async () => (await page.getByTestId("donut-total").count()) === 3, "back on the seeded month");
      await eventually(() => bridge.streams.size > 0, "event stream connected");
      await add(bridge, account.id, "outflow", 4, 5000);
      await eventually(async () => (await page.getByTestId("donut-total").nth(1).innerText()) === "€1.700,00", "reloaded after an event");

      // English.
      ok((await bridge.invoke("update_setting", { key: "language", value: "en" })).ok, "english");
      await page.reload();
      await page.getByTestId("table-outflow").waitFor();
      ok((await page.getByTestId("overview").innerText()).includes("MONTHLY TREND"), "english title");
      await page.getByTestId("trend-chart").locator('[data-testid="bar-income"]').first().waitFor();
      await shootThemes(page, artefacts, "overview-en", { fullPage: true });
      ok((await bridge.invoke("update_setting", { key: "language", value: "nl" })).ok, "back to dutch");
    },
  },
];
