// The import screen against the real backend: files of the three banks' layouts staged through the file chooser
// and window drops, the keyboard flow of the grid, related rows, staged splits, new categories, the start-year
// dialog, commit and history, the write-failure banner and the discard on a profile switch.
import { copyFile, mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "import");
const rows = (page) => page.getByTestId("staged-row");
const grid = (page) => page.getByTestId("staging-grid");
const rowNamed = (page, text) => rows(page).filter({ hasText: text });

async function ensureAccount(bridge) {
  const accounts = (await bridge.invoke("list_accounts", { personId: 1 })).value;
  if (accounts.length === 0) {
    ok((await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).ok, "account");
  }
}

async function openImport(page, url, bridge, language = "nl") {
  await skipWizard(bridge);
  await bridge.invoke("update_setting", { key: "language", value: language });
  await ensureAccount(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  const label = language === "nl" ? "Importeren" : "Import";
  await page.locator("aside nav button", { hasText: label }).click();
  await page.getByRole("heading", { name: label, exact: true }).waitFor();
  // With exactly one account it is chosen without a click.
  await eventually(async () => (await page.locator("#import-account").inputValue()) !== "", "account selected");
}

async function choose(page, file) {
  await page.getByTestId("file-chooser").setInputFiles(file);
  await grid(page).waitFor();
}

const batchOf = (bridge) => bridge.commandsNamed("get_staged_rows").at(-1).args.batchId;
const staged = async (bridge) => (await bridge.invoke("get_staged_rows", { batchId: batchOf(bridge) })).value;
const categoryId = async (bridge, name) => (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === name)?.id;
const activeRow = (page) => page.locator('[data-testid="staged-row"][data-active="true"]');

/** Stages a fixture file on the import screen, waits for its rows and steps onto the first, which must be `first`. */
async function stageAndStepIn(page, url, bridge, fixture, count, first) {
  await openImport(page, url, bridge);
  await choose(page, path.join(fixtures, fixture));
  await eventually(async () => (await rows(page).count()) === count, `${count} rows`);
  await page.keyboard.press("ArrowDown");
  ok((await activeRow(page).innerText()).includes(first), `${first} active`);
}

async function discardUntouched(page) {
  await page.getByRole("button", { name: "Verwerpen" }).click();
  await page.getByTestId("drop-zone").waitFor();
}

// An ING download with a line of 0,00, as the bank writes waived costs, between two real payments.
const ING_WITH_ZERO = [
  '"Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag"',
  '"20250301";"Albert Heijn 1234";"NL01INGB0001234567";"";"BA";"Af";"38,12";"Betaalautomaat";"Pasvolgnr: 001";"1.000,00";""',
  '"20250302";"ING Bank";"NL01INGB0001234567";"";"DV";"Bij";"0,00";"Diversen";"Kwijtschelding";"1.000,00";""',
  '"20250303";"Jumbo";"NL01INGB0001234567";"";"BA";"Af";"12,50";"Betaalautomaat";"Pasvolgnr: 001";"987,50";""',
].join("\r\n");

export const tests = [
  {
    name: "files that are not what they seem: noise is refused in words, UTF-16 stages, a 0,00 line is shown as not imported",
    async run({ page, url, bridge, dataDir, artefacts }) {
      for (const language of ["nl", "en"]) {
        await openImport(page, url, bridge, language);
        await mkdir(path.join(dataDir, "odd"), { recursive: true });
        // A dropped file of binary noise is read, then refused by the parse with the dictionary's own text.
        const noise = path.join(dataDir, "odd", "noise.csv");
        await writeFile(noise, Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 151 + 7) % 256)));
        await bridge.drop([noise]);
        const refusal = language === "nl" ? "Dit bestand is geen bankexport." : "This file is not a bank export.";
        await eventually(async () => (await page.getByTestId("import-error").count()) === 1, "refusal shown");
        ok((await page.getByTestId("import-error").innerText()).startsWith(refusal), "refusal in the page's words");
        if (language === "nl") await shootThemes(page, artefacts, "import-not-a-bank-file-nl");

        // The same bank file saved as UTF-16 by a spreadsheet, through the file chooser.
        const utf16 = path.join(dataDir, "odd", "unicode.txt");
        await writeFile(utf16, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(ING_WITH_ZERO, "utf16le")]));
        await choose(page, utf16);
        await eventually(async () => (await rows(page).count()) === 3, "three rows");
        equal(await page.getByTestId("import-error").count(), 0, "the refusal is cleared by the parse");
        const zero = rowNamed(page, "ING Bank");
        const reason = language === "nl" ? "geen bedrag · wordt niet geïmporteerd" : "no amount · not imported";
        ok((await zero.innerText()).includes(reason), "the 0,00 line says why");
        ok(await zero.getByRole("checkbox").isDisabled(), "the 0,00 line cannot be confirmed");
        equal(await rows(page).last().getAttribute("data-row-id"), await zero.getAttribute("data-row-id"), "shown last");
        ok(((await zero.getAttribute("title")) ?? "").includes("3"), "the row tells its line");
        await shootThemes(page, artefacts, `import-zero-row-${language}`);
        await page.getByRole("button", { name: language === "nl" ? "Verwerpen" : "Discard" }).click();
        await page.getByTestId("drop-zone").waitFor();
      }
    },
  },
  {
    name: "a Windows-1252 Rabobank file chosen in the file chooser is staged with its accents",
    async run({ page, url, bridge, artefacts }) {
      await openImport(page, url, bridge);
      await page.getByRole("button", { name: "Hoe download ik mijn bankafschriften?" }).click();
      await page.getByTestId("download-guide").waitFor();
      await shootThemes(page, artefacts, "import-upload-nl");
      await choose(page, path.join(fixtures, "rabobank.csv"));
      await eventually(async () => (await rows(page).count()) === 3, "three rows");
      ok((await grid(page).innerText()).includes("Café de Zon"), "accent kept");
      ok((await grid(page).innerText()).includes("Crèche Het Zonnetje"), "second accent kept");
      const summary = await page.getByTestId("import-summary").innerText();
      ok(summary.startsWith("Rabobank · 3 rijen · 0 bevestigd · 0 dubbel"), `summary: ${summary}`);
      ok(summary.includes("3 tegenpartijen zonder categorie"), `summary: ${summary}`);
      equal(await activeRow(page).count(), 1, "the first open row is active");
      await shootThemes(page, artefacts, "import-preview-nl");
      // Nobody touched the batch: it goes at once.
      await discardUntouched(page);
      equal(await staged(bridge), [], "batch discarded");
    },
  },
  {
    name: "the keyboard flow: typing gr, Enter, Enter categorises and confirms a row (English)",
    async run({ page, url, bridge, artefacts }) {
      ok((await bridge.invoke("create_category", { personId: 1, name: "Greengrocer", flowTypeGroup: "outflow", scope: "personal", splitRatio: 1, sortOrder: null, color: null })).ok, "category");
      await openImport(page, url, bridge, "en");
      await choose(page, path.join(fixtures, "ing.csv"));
      await eventually(async () => (await rows(page).count()) === 7, "seven rows");
      ok((await activeRow(page).innerText()).includes("Albert Heijn 1234"), "first row active");
      await page.keyboard.type("gr");
      const list = page.getByTestId("option-list");
      await list.waitFor();
      equal(await list.getByRole("option").allInnerTexts(), ["Greengrocer", "New category 'gr'"], "filtered options");
      equal(await activeRow(page).locator('[data-field-button="category"]').innerText(), "greengrocer", "typed text and completion");
      await shootThemes(page, artefacts, "import-picker-en");
      await page.keyboard.press("Enter");
      await list.waitFor({ state: "detached" });
      await page.keyboard.press("Enter");
      const greengrocer = await categoryId(bridge, "Greengrocer");
      await eventually(async () => {
        const first = (await staged(bridge)).find((r) => r.raw_counterparty === "Albert Heijn 1234");
        return first.suggested_category_id === greengrocer && first.is_confirmed;
      }, "categorised and confirmed");
      ok((await activeRow(page).innerText()).includes("Jumbo"), "the next open row is active");
      // Ctrl+Z undoes it; Escape then ArrowDown selects the first open row again.
      await page.keyboard.press("Control+z");
      await eventually(async () => !(await staged(bridge)).find((r) => r.raw_counterparty === "Albert Heijn 1234").is_confirmed, "undone");
      // The undo makes the first open row active again.
      await eventually(async () => (await activeRow(page).innerText()).includes("Albert Heijn 1234"), "first open row after the undo");
      await page.keyboard.press("Escape");
      equal(await activeRow(page).count(), 0, "no active row");
      await page.keyboard.press("ArrowDown");
      ok((await activeRow(page).innerText()).includes("Albert Heijn 1234"), "first open row again");
      await shootThemes(page, artefacts, "import-preview-en");
      // A batch that was edited asks before it is thrown away.
      await page.getByRole("button", { name: "Discard" }).click();
      const ask = page.getByRole("dialog", { name: "Discard this import?" });
      await ask.waitFor();
      await ask.getByRole("button", { name: "Cancel" }).click();
      ok(await grid(page).isVisible(), "still under review");
      await page.getByRole("button", { name: "Discard" }).click();
      await ask.getByRole("button", { name: "Discard" }).click();
      await page.getByTestId("drop-zone").waitFor();
    },
  },
  {
    name: "apply to related rows: a mismatched type is ticked only with the type change, one undo restores all",
    async run({ page, url, bridge, artefacts }) {
      await stageAndStepIn(page, url, bridge, "ing.csv", 7, "Jumbo");
      await page.keyboard.type("boo");
      await page.keyboard.press("Enter");
      await page.keyboard.press("Enter");
      const dialog = page.getByTestId("apply-related");
      await dialog.waitFor();
      equal(await dialog.getByTestId("related-candidate").count(), 3, "three candidates");
      const apply = () => dialog.getByRole("button", { name: /^Toepassen op/ }).innerText();
      equal(await apply(), "Toepassen op 1", "none ticked at first");
      const income = dialog.getByTestId("related-candidate").filter({ hasText: "Inkomen → Uitgave" });
      ok(await income.locator("input").isDisabled(), "the income row cannot be ticked");
      await dialog.getByRole("button", { name: "Alles selecteren" }).click();
      equal(await apply(), "Toepassen op 3", "the two expense rows");
      await dialog.getByLabel("Ook het type wijzigen bij 1 afwijkende").check();
      await dialog.getByRole("button", { name: "Alles selecteren" }).click();
      equal(await apply(), "Toepassen op 4", "with the income row");
      await shootThemes(page, artefacts, "import-related-nl");
      await dialog.getByLabel("Ook het type wijzigen bij 1 afwijkende").uncheck();
      equal(await apply(), "Toepassen op 3", "unticking the box drops it from the count");
      await dialog.getByLabel("Ook het type wijzigen bij 1 afwijkende").check();
      await dialog.getByRole("button", { name: "Toepassen op 4" }).click();
      await dialog.waitFor({ state: "detached" });
      const boodschappen = await categoryId(bridge, "Boodschappen");
      const jumbo = async () => (await staged(bridge)).filter((r) => r.raw_counterparty.trim().toLowerCase() === "jumbo");
      const after = await jumbo();
      equal(after.map((r) => [r.suggested_flow_type, r.suggested_category_id, r.is_confirmed]), Array(4).fill(["outflow", boodschappen, true]), "all four applied");
      await page.keyboard.press("Control+z");
      await eventually(async () => (await jumbo()).every((r) => !r.is_confirmed), "one undo restores all four");
      equal((await jumbo()).find((r) => r.raw_amount === "5,00").suggested_flow_type, "inflow", "the income row is income again");
      await page.getByRole("button", { name: "Verwerpen" }).click();
      await page.getByRole("dialog", { name: "Deze import verwerpen?" }).getByRole("button", { name: "Verwerpen" }).click();
      await page.getByTestId("drop-zone").waitFor();
    },
  },
  {
    name: "a staged split is saved through the split dialog and taken back with Ctrl+Z",
    async run({ page, url, bridge, artefacts }) {
      await stageAndStepIn(page, url, bridge, "rabobank.csv", 3, "Kruidvat");
      await activeRow(page).getByRole("button", { name: "Splitsen" }).click();
      const dialog = page.getByRole("dialog", { name: "Transactie splitsen" });
      await dialog.waitFor();
      const selects = dialog.getByRole("combobox");
      await eventually(async () => (await selects.count()) === 2, "two rows");
      equal(await dialog.getByLabel("Restant (automatisch)").first().inputValue(), "84,20", "the whole amount in the remainder");
      await selects.nth(0).selectOption({ label: "Boodschappen" });
      await selects.nth(1).selectOption({ label: "Abonnementen" });
      await dialog.getByPlaceholder("0,00").fill("34,20");
      await shootThemes(page, artefacts, "import-split-nl");
      await dialog.getByRole("button", { name: "Splitsing opslaan" }).click();
      await dialog.waitFor({ state: "detached" });
      const row = (await staged(bridge)).find((r) => r.raw_counterparty === "Drogisterij Kruidvat");
      const splits = (await bridge.invoke("get_staged_splits", { stagingRowId: row.id })).value;
      equal(splits.map((s) => s.amount), [5000, 3420], "parts saved");
      await eventually(async () => (await rowNamed(page, "Kruidvat").innerText()).includes("Gesplitst"), "the badge shows");
      await page.keyboard.press("Control+z");
      await eventually(async () => (await bridge.invoke("list_staged_split_rows", { batchId: batchOf(bridge) })).value.length === 0, "split undone");
      await eventually(async () => !(await rowNamed(page, "Kruidvat").innerText()).includes("Gesplitst"), "badge gone");
      await page.getByRole("button", { name: "Verwerpen" }).click();
      await page.getByRole("dialog", { name: "Deze import verwerpen?" }).getByRole("button", { name: "Verwerpen" }).click();
    },
  },
  {
    name: "a new category from an income row warns first; cancelling returns to the picker with the typed text",
    async run({ page, url, bridge, artefacts }) {
      await openImport(page, url, bridge);
      await choose(page, path.join(fixtures, "ing.csv"));
      // A click on the row outside its buttons makes it active with the category field.
      await rowNamed(page, "Werkgever BV").locator("span.block").first().click();
      await page.keyboard.type("Bonus");
      const list = page.getByTestId("option-list");
      equal(await list.getByRole("option").allInnerTexts(), ["Nieuwe categorie 'Bonus'"], "only the add option");
      await page.keyboard.press("Enter");
      const warning = page.getByRole("dialog", { name: "Aanmaken onder Inkomen?" });
      await warning.waitFor();
      await shootThemes(page, artefacts, "import-income-warning-nl");
      await warning.getByRole("button", { name: "Annuleren" }).click();
      await list.waitFor();
      equal(await activeRow(page).locator('[data-field-button="category"]').innerText(), "Bonus", "the typed text is back");
      await page.keyboard.press("Enter");
      await warning.getByRole("button", { name: "Doorgaan" }).click();
      const create = page.getByRole("dialog", { name: "Nieuwe categorie aanmaken?" });
      await create.waitFor();
      equal(await create.getByRole("textbox").inputValue(), "Bonus", "the name proposed");
      await create.getByRole("textbox").press("Enter");
      await create.waitFor({ state: "detached" });
      const bonus = (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === "Bonus");
      equal(bonus?.flow_type_group, "inflow", "created under income");
      await eventually(async () => (await staged(bridge)).find((r) => r.raw_counterparty === "Werkgever BV").suggested_category_id === bonus.id, "row categorised");
      ok(!(await staged(bridge)).find((r) => r.raw_counterparty === "Werkgever BV").is_confirmed, "left unconfirmed");
      await page.getByRole("button", { name: "Verwerpen" }).click();
      await page.getByRole("dialog", { name: "Deze import verwerpen?" }).getByRole("button", { name: "Verwerpen" }).click();
    },
  },
  {
    name: "the start-year dialog: skip imports 9 of 12, extend imports all 12; the history shows both",
    async run({ page, url, bridge, artefacts, dataDir }) {
      ok((await bridge.invoke("update_person", { id: 1, name: "Me", planningStartYear: 2025 })).ok, "start year");
      await openImport(page, url, bridge);
      const confirmTwelve = async () => {
        await eventually(async () => (await rows(page).count()) === 12, "twelve rows");
        await page.keyboard.type("boo");
        await page.keyboard.press("Enter");
        await page.keyboard.press("Enter");
        const related = page.getByTestId("apply-related");
        await related.getByRole("button", { name: "Alles selecteren" }).click();
        await related.getByRole("button", { name: "Toepassen op 12" }).click();
        await related.waitFor({ state: "detached" });
        await page.getByRole("button", { name: "Importeren 12" }).click();
        const dialog = page.getByRole("dialog", { name: "Rijen vóór je startjaar" });
        await dialog.waitFor();
        equal(
          await dialog.locator("p").innerText(),
          "3 rij(en) liggen vóór het startjaar van je planning (2025); de oudste is uit 2023.",
          "dialog text",
        );
        return dialog;
      };
      await choose(page, path.join(fixtures, "start-year.csv"));
      const first = await confirmTwelve();
      await shootThemes(page, artefacts, "import-start-year-nl");
      await first.getByRole("button", { name: "Sla oude rijen over en importeer de rest" }).click();
      const done = page.getByTestId("import-done");
      await done.waitFor();
      ok((await done.innerText()).includes("9 transacties geïmporteerd"), "nine imported");
      await shootThemes(page, artefacts, "import-done-nl");
      await page.getByRole("button", { name: "Nog een bestand importeren" }).click();

      // The same shop under another name, so that none of its rows is a duplicate of the first import.
      const other = path.join(dataDir, "start-year-2.csv");
      const { readFile } = await import("node:fs/promises");
      await writeFile(other, (await readFile(path.join(fixtures, "start-year.csv"), "utf8")).replaceAll("Bakkerij Jansen", "Bakkerij Pieters"));
      await choose(page, other);
      const second = await confirmTwelve();
      await second.getByRole("button", { name: "Verleng tot 2023 en importeer alles" }).click();
      await done.waitFor();
      ok((await done.innerText()).includes("12 transacties geïmporteerd"), "twelve imported");
      const me = (await bridge.invoke("list_persons")).value.find((p) => p.id === 1);
      equal(me.planning_start_year, 2023, "start year moved");

      await page.getByRole("button", { name: "Nog een bestand importeren" }).click();
      await page.getByRole("button", { name: "Geschiedenis" }).click();
      const lines = page.getByTestId("history-batch");
      await eventually(async () => (await lines.count()) >= 2, "two history lines");
      const texts = await lines.allInnerTexts();
      ok(texts.some((t) => t.includes("9 geïmporteerd")) && texts.some((t) => t.includes("12 geïmporteerd")), `history: ${texts}`);
      await shootThemes(page, artefacts, "import-history-nl");
      await lines.filter({ hasText: "9 geïmporteerd" }).click();
      const detail = page.getByTestId("history-transaction");
      await eventually(async () => (await detail.count()) === 9, "nine transactions in the detail");
      ok((await detail.first().innerText()).match(/\d{2}-\d{2}-2025/), "day-first dates");
      ok((await detail.first().innerText()).includes("Boodschappen"), "category name");
      await page.getByRole("button", { name: "← Terug naar geschiedenis" }).click();
      await lines.first().waitFor();
      await page.getByRole("button", { name: "Nieuwe import" }).click();
    },
  },
  {
    name: "window drops: an unreadable type is refused, an upper-case .CSV and a headerless ABN AMRO .TAB are staged",
    async run({ page, url, bridge, dataDir, artefacts }) {
      await openImport(page, url, bridge);
      await mkdir(path.join(dataDir, "dropped"), { recursive: true });
      const pdf = path.join(dataDir, "dropped", "scan.pdf");
      await writeFile(pdf, "%PDF-1.4");
      await bridge.drop([pdf]);
      await eventually(async () => (await page.getByTestId("import-error").innerText()) === "Kies een CSV-, TXT- of TAB-bestand.", "type refused");
      const csv = path.join(dataDir, "dropped", "AFSCHRIFT.CSV");
      await copyFile(path.join(fixtures, "ing.csv"), csv);
      const parses = bridge.commandsNamed("parse_csv").length;
      await bridge.drop([csv, pdf, pdf]);
      await grid(page).waitFor();
      await eventually(async () => (await rows(page).count()) === 7, "the first dropped file staged");
      equal(await page.getByTestId("import-error").count(), 0, "the error is cleared by the parse");
      // A drop while a batch is under review does nothing.
      await bridge.drop([csv]);
      await page.waitForTimeout(300);
      equal(bridge.commandsNamed("parse_csv").length, parses + 1, "no second parse");
      await discardUntouched(page);

      const tab = path.join(dataDir, "dropped", "MUTATIES.TAB");
      await copyFile(path.join(fixtures, "abn-amro.TAB"), tab);
      await bridge.drop([tab]);
      await grid(page).waitFor();
      await eventually(async () => (await rows(page).count()) === 3, "three ABN AMRO rows");
      ok((await page.getByTestId("import-summary").innerText()).startsWith("ABN AMRO"), "bank label");
      // The whole batch with the mouse: a category pick accepts and confirms in one step.
      const allConfirmed = async () => (await staged(bridge)).every((r) => r.is_confirmed);
      const activeId = async () => ((await activeRow(page).count()) ? await activeRow(page).getAttribute("data-row-id") : null);
      for (let i = 0; i < 3 && !(await allConfirmed()); i++) {
        const picked = await activeRow(page).getAttribute("data-row-id");
        await activeRow(page).locator('[data-field-button="category"]').click();
        const list = page.getByTestId("option-list");
        await list.waitFor();
        await list.getByRole("option").first().click();
        await list.waitFor({ state: "detached" });
        // The pick is saved, then either the related rows are offered or the next row becomes the active one.
        const offer = page.getByTestId("apply-related");
        await eventually(
          async () => (await staged(bridge)).find((r) => String(r.id) === picked)?.is_confirmed === true,
          "the picked row confirmed",
        );
        await eventually(
          async () => (await offer.count()) > 0 || (await activeId()) !== picked || (await allConfirmed()),
          "the related rows offered or the next row active",
        );
        if (await offer.count()) {
          await page.getByRole("button", { name: /^Toepassen op/ }).click();
          await offer.waitFor({ state: "detached" });
        }
      }
      await eventually(allConfirmed, "all confirmed");
      await page.getByRole("button", { name: "Importeren 3" }).click();
      await page.getByTestId("import-done").waitFor();
      await page.getByRole("button", { name: "Transacties bekijken" }).click();
      await page.getByRole("heading", { name: "Transacties", exact: true }).waitFor();
      // A drop while another view is shown does nothing either.
      const before = bridge.commandsNamed("parse_csv").length;
      await bridge.drop([csv]);
      await page.waitForTimeout(300);
      equal(bridge.commandsNamed("parse_csv").length, before, "ignored outside the import view");
      void artefacts;
    },
  },
  {
    name: "a write refused behind the page's back shows the reload banner",
    async run({ page, url, bridge, artefacts }) {
      await openImport(page, url, bridge);
      await choose(page, path.join(fixtures, "ing.csv"));
      ok((await bridge.invoke("discard_import", { batchId: batchOf(bridge) })).ok, "discarded behind the page");
      await page.keyboard.type("boo");
      await page.keyboard.press("Enter");
      const banner = page.getByTestId("write-failed");
      await banner.waitFor();
      ok((await banner.innerText()).includes("Een wijziging kon niet worden opgeslagen"), "banner text");
      equal(await page.getByTestId("import-error").innerText(), "Controleer de ingevoerde waarden en probeer het opnieuw.", "validation text");
      await shootThemes(page, artefacts, "import-write-failed-nl");
      await banner.getByRole("button", { name: "Rijen opnieuw laden" }).click();
      await banner.waitFor({ state: "detached" });
      equal(await rows(page).count(), 0, "the saved state: nothing left");
    },
  },
  {
    name: "a profile switch discards the batch under review",
    async run({ page, url, bridge }) {
      const created = await bridge.invoke("create_person", { name: "Sam" });
      ok(created.ok, "second profile");
      await openImport(page, url, bridge);
      await choose(page, path.join(fixtures, "ing.csv"));
      const batch = batchOf(bridge);
      await page.getByTestId("profile-button").click();
      await page.getByRole("menuitemradio", { name: /Sam/ }).click();
      await page.getByTestId("drop-zone").waitFor({ state: "attached" });
      await eventually(async () => (await bridge.invoke("get_staged_rows", { batchId: batch })).value.length === 0, "batch discarded");
      await page.getByTestId("profile-button").click();
      await page.getByRole("menuitemradio", { name: /Me/ }).click();
      await page.getByTestId("drop-zone").waitFor({ state: "attached" });
      equal(await grid(page).count(), 0, "switching back does not bring it back");
    },
  },
];
