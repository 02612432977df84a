// A couple's first evening against the real backend: a category of the planner marked shared with its split, and
// one download of each of the three banks reviewed and committed into it from the joint account; the settlement
// screen then lists every shared row once, paid from the joint account, and says that nobody owes anything. The ABN AMRO download holds a card payment,
// a transfer with a "Naam:" and a structured /TRTP/ transfer, each shown under the party it names; the ING
// download holds a line of 0,00, shown as not importable and left out of the commit.
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { equal, eventually, ok, shootThemes } from "../assert.mjs";
import { MM, YEAR, household, open, openSettlement, shareInPlanner } from "../household.mjs";

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "import");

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

/**
 * The staged rows show each named party (with `mark` under it where every row carries one), and each 0,00 line
 * with its reason, unticked and locked.
 */
async function checkStaged(page, { zero, parties, mark = "" }, zeroReason) {
  const names = await page.getByTestId("staged-row").allInnerTexts();
  // The name is a line of its own; a mark (why the row is greyed) leads the line under it.
  const shows = (n, party) => {
    const lines = n.split("\n").map((l) => l.trim());
    return lines[1] === party && (mark === "" || lines[2]?.startsWith(mark.trim()) === true);
  };
  for (const party of parties) ok(names.some((n) => shows(n, party)), `${party} named in ${JSON.stringify(names)}`);
  for (const name of zero) {
    const row = page.getByTestId("staged-row").filter({ hasText: name });
    ok((await row.innerText()).includes(zeroReason), `${name} is not importable: ${await row.innerText()}`);
    const box = row.getByRole("checkbox");
    equal([await box.isChecked(), await box.isDisabled()], [false, true], `${name} unticked and locked`);
  }
}

export const tests = [
  {
    name: "the couple's evening: one download of each bank reviewed into the shared category, committed, settled",
    async run({ page, url, bridge, artefacts, dataDir }) {
      const home = await household(bridge);
      const dialog = await shareInPlanner(page, url, 50);
      await dialog.getByRole("button", { name: "Opslaan" }).click();
      await dialog.waitFor({ state: "detached" });

      const everyLine = () => true;
      const files = [
        { ...(await payments(dataDir, "ing-couple.csv", everyLine)), zero: ["Kosten betaalpakket"], shot: "import-ing-zero" },
        await payments(dataDir, "rabobank.csv", (l) => l.includes('"-'), "latin1"),
        {
          ...(await payments(dataDir, "abn-amro-couple.TAB", everyLine)),
          parties: ["Albert Heijn 1403", "S. Jansen", "Kadoshop Online B.V."],
          shot: "import-abn-amro-parties",
        },
      ];
      let total = 0;
      await open(page, url, "Importeren");
      await page.getByRole("heading", { name: "Importeren", exact: true }).waitFor();
      for (const { file, rows: lines, zero = [], parties = [], shot } of files) {
        ok(lines > 0, `${file} has payments`);
        const rows = lines - zero.length;
        await page.locator("#import-account").selectOption({ label: "Gezamenlijk (ING)" });
        await page.getByTestId("file-chooser").setInputFiles(file);
        await page.getByTestId("staging-grid").waitFor();
        await eventually(async () => (await page.getByTestId("staged-row").count()) === lines, `${lines} rows of ${file}`);
        await checkStaged(page, { zero, parties }, "geen bedrag · wordt niet geïmporteerd");
        if (shot) await shootThemes(page, artefacts, `${shot}-nl`);
        const summary = page.getByTestId("import-summary");
        for (let i = 0; i < rows; i++) {
          await page.keyboard.type("huis");
          await page.getByTestId("option-list").getByText("Huishouden").waitFor();
          await page.keyboard.press("Enter");
          await page.keyboard.press("Enter");
          // The next row becomes active once this one is confirmed.
          await eventually(async () => (await summary.innerText()).includes(`${i + 1} bevestigd`), `row ${i + 1} confirmed`);
        }
        // Read before the click: once the import is in, the summary makes way for the result.
        equal(await summary.innerText().then((t) => t.includes(`${rows} bevestigd`)), true, "only the importable rows");
        await page.getByRole("button", { name: `Importeren ${rows}` }).click();
        if (total === 0) {
          // The partner's profile has no expense category yet: the refusal says so, with the backend's reason.
          await page.getByTestId("import-error-detail").waitFor();
          equal(await page.getByTestId("import-error").locator(":scope > :first-child").count(), 1, "detail under the text");
          ok((await page.getByTestId("import-error").innerText()).startsWith("Controleer de ingevoerde waarden en probeer het opnieuw."), "mapped text");
          ok((await page.getByTestId("import-error-detail").innerText()).includes("has no active outflow category"), "the reason");
          await shootThemes(page, artefacts, "import-commit-refused-nl");
          const his = await bridge.invoke("create_category", {
            personId: home.bram.id,
            name: "Huishouden",
            flowTypeGroup: "outflow",
            scope: "shared",
            splitRatio: 0.5,
            sortOrder: null,
            color: null,
          });
          ok(his.ok, `partner's category: ${JSON.stringify(his.error)}`);
          await page.getByRole("button", { name: `Importeren ${rows}` }).click();
        }
        const done = page.getByTestId("import-done");
        await done.waitFor();
        ok((await done.innerText()).includes(`${rows} transacties geïmporteerd`), `${file} committed`);
        equal(await page.getByTestId("import-error").count(), 0, "no failure left above the result");
        await page.getByRole("button", { name: "Nog een bestand importeren" }).click();
        total += rows;
      }

      await openSettlement(page, url);
      // An import into the joint account books each payment for both linked profiles, but the money came from their
      // common pot: each payment is listed once, from the joint account, and counts for no one.
      await eventually(async () => (await page.getByTestId("shared-item").count()) === total, `${total} shared rows`);
      const items = (await bridge.invoke("get_settlement_items", { year: YEAR, month: Number(MM) })).value;
      equal(items.length, total, "every committed payment is shared once");
      ok(items.every((item) => item.paid_from_account === "Gezamenlijk"), "all paid from the joint account");
      ok(items.every((item) => item.split_ratio === 0.5 && item.payer_share + item.other_share === item.full_amount), "even split");
      for (const row of await page.getByTestId("shared-item").allInnerTexts()) ok(row.includes("50/50 verdeling") && row.includes("Van Gezamenlijk"), `row: ${row}`);
      const balances = await page.getByTestId("balance-row").allInnerTexts();
      equal(balances.length, 2, "both profiles");
      ok(balances.every((b) => b.includes("Betaald: €0,00")), `who paid what: ${balances}`);
      equal(
        await page.getByTestId("nothing-owed").innerText(),
        "Alle gedeelde kosten van deze maand zijn van een gezamenlijke rekening betaald, dus niemand is iemand iets verschuldigd.",
        "nobody owes anything",
      );
      await shootThemes(page, artefacts, "settlement-couple-nl", { fullPage: true });
      const committed = await bridge.invoke("list_transactions", { personId: 1, year: YEAR, month: Number(MM) });
      ok(committed.ok, `transactions: ${JSON.stringify(committed.error)}`);
      equal(committed.value.length, total, "every importable row committed once");
      equal(committed.value.filter((t) => t.amount === 0).length, 0, "the 0,00 line was left out");

      // The same evening in English: the settlement, and the ABN AMRO download again, now every row a duplicate
      // and still under its named party.
      ok((await bridge.invoke("update_setting", { key: "language", value: "en" })).ok, "English");
      await open(page, url, "Settlement");
      await page.getByTestId("settlement").waitFor();
      await eventually(async () => (await page.getByTestId("shared-item").count()) === total, "the shared rows in English");
      for (const row of await page.getByTestId("shared-item").allInnerTexts()) ok(row.includes("50/50") && row.includes("From Gezamenlijk"), `row: ${row}`);
      await shootThemes(page, artefacts, "settlement-couple-en", { fullPage: true });
      await open(page, url, "Import");
      await page.getByRole("heading", { name: "Import", exact: true }).waitFor();
      await page.locator("#import-account").selectOption({ label: "Gezamenlijk (ING)" });
      const { file: abn, parties } = files[2];
      await page.getByTestId("file-chooser").setInputFiles(abn);
      await page.getByTestId("staging-grid").waitFor();
      await eventually(async () => (await page.getByTestId("staged-row").count()) === parties.length, "the ABN AMRO rows again");
      await checkStaged(page, { zero: [], parties, mark: " duplicate" }, null);
      await shootThemes(page, artefacts, "import-abn-amro-parties-en");
      ok((await bridge.invoke("update_setting", { key: "language", value: "nl" })).ok, "Dutch again");
    },
  },
];
