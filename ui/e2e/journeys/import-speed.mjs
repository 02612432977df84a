// Figures for the staging grid with a batch of 2,000 rows: the time from the rows' answer to the drawn grid, the
// repaint after an arrow key and after a picker keystroke, and 200 category edits typed quickly. Printed, not
// asserted against a time; only the edits' completeness and order are checked.
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

const HEADER = '"Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag"';

function bigFile(count) {
  const lines = [HEADER];
  for (let i = 0; i < count; i++) {
    const day = String((i % 28) + 1).padStart(2, "0");
    const month = String((i % 12) + 1).padStart(2, "0");
    const euros = 1 + (i % 97);
    lines.push(`"2025${month}${day}";"Winkel ${i}";"NL01INGB0001234567";"NL02RABO0009876543";"BA";"Af";"${euros},${String(i % 100).padStart(2, "0")}";"Betaalautomaat";"Pasvolgnr: ${i}";"1.000,00";""`);
  }
  return `${lines.join("\n")}\n`;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const round = (value) => Math.round(value * 10) / 10;

// Times the repaint after each key: the key is dispatched where the grid listens, then the next frame is awaited.
function timeKeys(page, keys) {
  return page.evaluate(async (list) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const times = [];
    for (const key of list) {
      const start = performance.now();
      window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      await frame();
      times.push(performance.now() - start);
    }
    return times;
  }, keys);
}

export const tests = [
  {
    name: "2,000 staged rows: drawing, arrow steps, picker keys and 200 quick edits",
    async run({ page, url, bridge, dataDir }) {
      await skipWizard(bridge);
      ok((await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).ok, "account");
      const file = path.join(dataDir, "big.csv");
      await writeFile(file, bigFile(2000));
      // The moment the rows' answer arrives, and the first frame after the grid's rows are in the page.
      await page.addInitScript(() => {
        const original = window.fetch.bind(window);
        window.fetch = async (input, init) => {
          const response = await original(input, init);
          if (typeof init?.body === "string" && init.body.includes('"get_staged_rows"')) {
            await response.clone().text();
            window.__rowsAnswered = performance.now();
          }
          return response;
        };
        new MutationObserver(() => {
          if (window.__gridDrawn === undefined && window.__rowsAnswered !== undefined && document.querySelector('[data-testid="staged-row"]')) {
            window.__gridDrawn = -1;
            requestAnimationFrame(() => (window.__gridDrawn = performance.now()));
          }
        }).observe(document, { childList: true, subtree: true });
      });
      await page.goto(url);
      await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
      await page.locator("aside nav button", { hasText: "Importeren" }).click();
      await eventually(async () => (await page.locator("#import-account").inputValue()) !== "", "account selected");
      await page.getByTestId("file-chooser").setInputFiles(file);
      const drawn = await eventually(
        () => page.evaluate(() => (window.__gridDrawn > 0 ? window.__gridDrawn - window.__rowsAnswered : null)),
        "grid drawn",
        20_000,
      );
      ok((await page.getByTestId("import-summary").innerText()).includes("2000 rijen"), "all rows staged");

      const arrows = await timeKeys(page, [...Array(40).fill("ArrowDown"), ...Array(10).fill("ArrowUp")]);
      const picker = await timeKeys(page, ["b", "o", "o", "Backspace", "ArrowDown", "ArrowUp", "Backspace", "Backspace", "Escape", "w", "i", "n", "Escape"]);

      // 200 category edits typed as fast as the keyboard sends them: each is "boo", Enter, then the next row.
      await page.keyboard.press("Escape");
      await page.keyboard.press("ArrowDown");
      const typedAt = Date.now();
      for (let i = 0; i < 200; i++) {
        await page.keyboard.type("boo");
        await page.keyboard.press("Enter");
        await page.keyboard.press("ArrowDown");
      }
      // Then one row changed back and forth: the last change must be the one saved.
      for (let i = 0; i < 10; i++) {
        await page.keyboard.type(i % 2 === 0 ? "huu" : "boo");
        await page.keyboard.press("Enter");
      }
      const typing = Date.now() - typedAt;
      const batchId = bridge.commandsNamed("get_staged_rows").at(-1).args.batchId;
      const categories = (await bridge.invoke("list_categories", { personId: 1 })).value;
      const boodschappen = categories.find((c) => c.name === "Boodschappen").id;
      const savedAt = Date.now();
      await eventually(
        async () => bridge.commandsNamed("set_staged_rows").length >= 210,
        "every edit sent",
        30_000,
      );
      const stored = (await bridge.invoke("get_staged_rows", { batchId })).value;
      const categorised = stored.filter((r) => r.suggested_category_id === boodschappen);
      equal(categorised.length, 201, "200 rows categorised and the last row's final change");
      const writes = bridge.commandsNamed("set_staged_rows").slice(-210).map((r) => r.args.patches[0].id);
      const firstIds = writes.slice(0, 200);
      ok(firstIds.every((id, i) => i === 0 || id > firstIds[i - 1]), "the writes went out in the order typed");
      console.log(
        `       figures: grid drawn ${round(drawn)} ms after the rows' answer; ` +
          `arrow step median ${round(median(arrows))} ms, max ${round(Math.max(...arrows))} ms; ` +
          `picker key median ${round(median(picker))} ms, max ${round(Math.max(...picker))} ms; ` +
          `210 edits typed in ${typing} ms, all saved ${Date.now() - savedAt} ms later, none lost, in order`,
      );
    },
  },
];
