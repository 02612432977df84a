// A couple's first evening against the real backend: a category of the planner marked shared with its split,
// costs booked on it from the joint account, and one download of each of the three banks reviewed and committed
// into it; the settlement screen then shows who paid what and the split of every shared row.
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "import");
const now = new Date();
const YEAR = now.getFullYear();
const MM = String(now.getMonth() + 1).padStart(2, "0");

async function household(bridge) {
  await skipWizard(bridge);
  const bram = (await bridge.invoke("create_person", { name: "Bram" })).value;
  const joint = await bridge.invoke("create_account", { personId: 1, name: "Gezamenlijk", bankName: "ING", accountType: "current" });
  ok(joint.ok, `joint account: ${JSON.stringify(joint.error)}`);
  ok((await bridge.invoke("link_account_to_profile", { personId: bram.id, accountId: joint.value.id, includeInBudget: true })).ok, "shared");
  const category = await bridge.invoke("create_category", {
    personId: 1,
    name: "Huishouden",
    flowTypeGroup: "outflow",
    scope: "personal",
    splitRatio: 1,
    sortOrder: null,
    color: null,
  });
  ok(category.ok, `category: ${JSON.stringify(category.error)}`);
  return { bram, joint: joint.value.id, category: category.value.id };
}

async function open(page, url, label) {
  await page.goto(url);
  await eventually(async () => (await page.getByTestId("profile-name").innerText()) !== "Loading...", "page up");
  await page.locator("aside nav button", { hasText: label }).click();
}

/** Marks the category shared through the planner's category management, with the paying profile's share. */
async function shareInPlanner(page, url, percent) {
  await open(page, url, "Planner");
  await page.getByRole("button", { name: /Bewerken/ }).click();
  const row = page.locator('[data-testid="category-row"][data-category="Huishouden"]');
  await row.hover();
  await row.getByRole("button", { name: "Delen van Huishouden" }).click();
  const dialog = page.getByRole("dialog", { name: "Delen van \u201cHuishouden\u201d" });
  await dialog.getByRole("radio", { name: "Gedeeld" }).click();
  await dialog.getByLabel(/Deel van het profiel dat betaalt/).fill(String(percent));
  return dialog;
}

async function openSettlement(page, url) {
  await open(page, url, "Verrekening");
  await page.getByTestId("settlement").waitFor();
}

/** A bank's download cut down to its payments, one per counterparty, dated in the current month. */
async function payments(dataDir, file, keep, encoding = "utf8") {
  const text = (await readFile(path.join(fixtures, file))).toString(encoding === "latin1" ? "latin1" : "utf8");
  const lines = text.split(/\r?\n/).filter((l) => l !== "");
  const [head, ...body] = file.endsWith(".TAB") ? [null, ...lines] : lines;
  const kept = body
    .filter(keep)
    .map((l) => l.replaceAll(/2025-0[23]-/g, `${YEAR}-${MM}-`).replaceAll(/20250[23](\d\d)/g, `${YEAR}${MM}$1`));
  const out = path.join(dataDir, file);
  await writeFile(out, Buffer.from([...(head ? [head] : []), ...kept].join("\r\n") + "\r\n", encoding === "latin1" ? "latin1" : "utf8"));
  return { file: out, rows: kept.length };
}

export const tests = [
  {
    name: "a category marked shared in the planner splits what is booked on it from the joint account",
    async run({ page, url, bridge, artefacts }) {
      const home = await household(bridge);
      const dialog = await shareInPlanner(page, url, 60);
      await shootThemes(page, artefacts, "planner-category-sharing-nl");
      await dialog.getByRole("button", { name: "Opslaan" }).click();
      await dialog.waitFor({ state: "detached" });
      const stored = (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === "Huishouden");
      equal([stored.scope, stored.split_ratio], ["shared", 0.6], "stored as shared");
      await page.locator('[data-category="Huishouden"] [data-testid="shared-badge"]').waitFor();
      ok((await page.locator('[data-category="Huishouden"] [data-testid="shared-badge"]').innerText()).includes("Gedeeld 60%"), "badge");

      const booked = await bridge.invoke("create_transaction", {
        cmd: {
          person_id: 1,
          account_id: home.joint,
          date: `${YEAR}-${MM}-02`,
          flow_type: "outflow",
          category_id: home.category,
          amount: 10000,
          description: "Boodschappen",
          counterparty: null,
          is_refund: false,
          allow_before_start: true,
        },
      });
      ok(booked.ok, `booked: ${JSON.stringify(booked.error)}`);
      await openSettlement(page, url);
      await page.getByTestId("shared-item").first().waitFor();
      const rows = await page.getByTestId("shared-item").allInnerTexts();
      equal(rows.length, 1, "one shared row");
      ok(rows[0].includes("Boodschappen") && rows[0].includes("60/40 verdeling") && rows[0].includes("€100,00"), `row: ${rows[0]}`);
      await page.getByTestId("settlement-sentence").waitFor();
      // Anna paid 100,00 of which 60,00 is her share: the other profile owes her 40,00.
      equal(await page.getByTestId("settlement-sentence").innerText(), "Bram is verschuldigd aan Me €40,00", "the sentence");
      await shootThemes(page, artefacts, "settlement-shared-nl", { fullPage: true });
    },
  },
  {
    name: "the couple's evening: one download of each bank reviewed into the shared category, committed, settled",
    async run({ page, url, bridge, artefacts, dataDir }) {
      await household(bridge);
      const dialog = await shareInPlanner(page, url, 50);
      await dialog.getByRole("button", { name: "Opslaan" }).click();
      await dialog.waitFor({ state: "detached" });

      const seen = new Set();
      const firstOf = (name) => (seen.has(name) ? false : (seen.add(name), true));
      const files = [
        await payments(dataDir, "ing.csv", (l) => l.includes('"Af"') && firstOf(l.split(";")[1])),
        await payments(dataDir, "rabobank.csv", (l) => l.includes('"-'), "latin1"),
        await payments(dataDir, "abn-amro.TAB", (l) => l.split("\t")[6]?.startsWith("-") && !l.includes("Geldautomaat")),
      ];
      let total = 0;
      await open(page, url, "Importeren");
      await page.getByRole("heading", { name: "Importeren", exact: true }).waitFor();
      for (const { file, rows } of files) {
        ok(rows > 0, `${file} has payments`);
        await page.locator("#import-account").selectOption({ label: "Gezamenlijk (ING)" });
        await page.getByTestId("file-chooser").setInputFiles(file);
        await page.getByTestId("staging-grid").waitFor();
        await eventually(async () => (await page.getByTestId("staged-row").count()) === rows, `${rows} rows of ${file}`);
        for (let i = 0; i < rows; i++) {
          await page.keyboard.type("huis");
          await page.keyboard.press("Enter");
          await page.keyboard.press("Enter");
        }
        await page.getByRole("button", { name: `Importeren ${rows}` }).click();
        const done = page.getByTestId("import-done");
        await done.waitFor();
        ok((await done.innerText()).includes(`${rows} transacties geïmporteerd`), `${file} committed`);
        equal(await page.getByTestId("import-error").count(), 0, "no failure left above the result");
        await page.getByRole("button", { name: "Nog een bestand importeren" }).click();
        total += rows;
      }

      await openSettlement(page, url);
      await eventually(async () => (await page.getByTestId("shared-item").count()) === total, `${total} shared rows`);
      const items = (await bridge.invoke("get_settlement_items", { year: YEAR, month: Number(MM) })).value;
      equal(items.length, total, "every committed payment is shared");
      ok(items.every((item) => item.split_ratio === 0.5 && item.payer_share + item.other_share === item.full_amount), "even split");
      for (const row of await page.getByTestId("shared-item").allInnerTexts()) ok(row.includes("50/50 verdeling"), `row: ${row}`);
      const paid = items.reduce((s, item) => s + item.full_amount, 0);
      const owed = `€${(paid / 2 / 100).toFixed(2).replace(".", ",")}`;
      equal(await page.getByTestId("settlement-sentence").innerText(), `Bram is verschuldigd aan Me ${owed}`, "the sentence");
      await shootThemes(page, artefacts, "settlement-couple-nl", { fullPage: true });
    },
  },
];
