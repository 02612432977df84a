// Figures, not assertions: how fast a year of 5,000 transactions is drawn, and how fast a search keystroke
// redraws it, in Chromium against the real backend.
import { eventually, ok, skipWizard } from "../assert.mjs";

const COUNT = 5000;
const YEAR = 2024;

async function seed(bridge) {
  const account = (await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "", accountType: "current" })).value;
  const names = ["Albert Heijn", "Jumbo", "NS", "Bol", "Eneco", "Ziggo", "Kruidvat", "HEMA"];
  const calls = [];
  for (let i = 0; i < COUNT; i += 1) {
    const month = (i % 12) + 1;
    const day = (i % 27) + 1;
    calls.push(
      bridge.invoke("create_transaction", {
        cmd: {
          person_id: 1,
          account_id: account.id,
          date: `${YEAR}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`,
          flow_type: "outflow",
          category_id: 2 + (i % 4),
          amount: 100 + ((i * 37) % 20000),
          description: `boodschap ${i}`,
          counterparty: names[i % names.length],
          is_refund: false,
        },
      }),
    );
  }
  const answers = await Promise.all(calls);
  ok(answers.every((a) => a.ok), `seeded (${JSON.stringify(answers.find((a) => !a.ok))})`);
}

export const tests = [
  {
    name: "a year of 5,000 transactions: drawing and a search keystroke (figures)",
    async run({ page, url, bridge }) {
      await skipWizard(bridge);
      const seeding = Date.now();
      await seed(bridge);
      const seeded = Date.now() - seeding;
      await page.goto(url);
      await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
      await page.locator("aside nav button", { hasText: "Transacties" }).click();
      await page.getByTestId("period").click();
      await page.getByLabel("◀").last().click();
      await page.getByLabel("◀").last().click();
      const rowsDrawnAt = page.evaluate(
        (count) =>
          new Promise((resolve) => {
            const check = () => {
              const rows = document.querySelectorAll('[data-testid="transaction-row"]').length;
              const line = document.querySelector('[data-testid="count-line"]')?.textContent ?? "";
              if (rows > 0 && line.startsWith(String(count))) resolve(performance.timeOrigin + performance.now());
              else requestAnimationFrame(check);
            };
            check();
          }),
        COUNT,
      );
      rowsDrawnAt.catch(() => {});
      await page.getByTitle("Show full year").click();
      const drawnAt = await rowsDrawnAt;
      const answeredAt = bridge.answeredAt.get("list_transactions_year");
      const draw = Math.round(drawnAt - answeredAt);
      // The store applies the year when both of its answers (the list and the totals, sent together) are in the
      // page; this figure leaves out the bridge's own transport of the 2 MB answer, which the window does not have.
      const inPage = await page.evaluate((drawn) => {
        const calls = performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/invoke"));
        const list = calls.reduce((big, e) => (e.encodedBodySize > (big?.encodedBodySize ?? -1) ? e : big), null);
        const answered = Math.max(...calls.filter((e) => Math.abs(e.startTime - list.startTime) < 20).map((e) => e.responseEnd));
        return Math.round(drawn - (performance.timeOrigin + answered));
      }, drawnAt);

      // Each keystroke is timed from the input event to the first frame after React has drawn the new list.
      const keystrokes = await page.evaluate(async () => {
        const input = document.querySelector('input[type="search"]');
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        const times = [];
        for (const text of ["j", "ju", "jum", "jumb"]) {
          const start = performance.now();
          setter.call(input, text);
          input.dispatchEvent(new Event("input", { bubbles: true }));
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
          times.push(Math.round(performance.now() - start));
        }
        return times;
      });
      const keystroke = keystrokes.join("/");
      const shown = await page.getByTestId("transaction-row").count();
      console.log(
        `       figures: seeding ${COUNT} transactions took ${seeded} ms; year list drawn ${draw} ms after the answer ` +
          `(${inPage} ms after both answers reached the page); a search keystroke redrew in ${keystroke} ms; rows in the DOM after the search: ${shown}`,
      );
    },
  },
];
