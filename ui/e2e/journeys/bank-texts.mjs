// Bank downloads as they come from the banks' sites, dropped onto the import screen against the real backend: an
// ABN AMRO download with unreadable characters inside one description, and Rabobank's download in English.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const rows = (page) => page.getByTestId("staged-row");
const rowNamed = (page, text) => rows(page).filter({ hasText: text });

const TEXTS = {
  nl: { label: "Importeren", discard: "Verwerpen", inflow: "Inkomen", outflow: "Uitgave", cleaned: "Regel 3: onleesbare tekens vervangen door spaties" },
  en: { label: "Import", discard: "Discard", inflow: "Income", outflow: "Expense", cleaned: "Line 3: unreadable characters replaced by spaces" },
};

const column = (text, width) => text.padEnd(width, " ");
const abnLine = (date, amount, description) => ["123456789", "EUR", date, "1.000,00", "950,00", date, amount, description].join("\t");

// Three rows; the second holds eleven NUL bytes inside its description, as a real download did.
const ABN_AMRO = [
  ["Rekeningnummer", "Muntsoort", "Transactiedatum", "Beginsaldo", "Eindsaldo", "Rentedatum", "Transactiebedrag", "Omschrijving"].join("\t"),
  abnLine("20210601", "-23,45", column("eCom, Apple Pay", 33) + column("Gorillas", 32) + column("01.06.21/17.48", 33) + "Amsterdam"),
  abnLine("20210602", "-31,20", "Maandpremie juni 2021" + "\0".repeat(11) + " van verzekering"),
  abnLine("20210603", "+5,00", "/TRTP/SEPA OVERBOEKING/IBAN/NL91ABNA0417164300/BIC/ABNANL2A/NAME/Belastingdienst/REMI/Teruggaaf/EREF/NOTPROVIDED"),
].join("\r\n");

const RABOBANK_EN = [
  '"IBAN/BBAN","Ccy","BIC","Seq No","Date","Value Date","Amount","Bal After Bkng","Counterpty IBAN/BBAN","Name Counterpty","Name Ultimate Pty","Name Initiating Pty","Counterpty BIC","Code","Batch ID","Transaction Reference","Mandate Reference","Collector ID","Payment Reference","Description-1","Description-2","Description-3","Reasoncode","Instr Amt","Instr Ccy","Rate"',
  '"NL11RABO0123456789","EUR","RABONL2U","000000000000000101","2024-03-01","2024-03-01","+442,98","1.442,98","NL22INGB0001234567","Werkgever B.V.","","","INGBNL2A","cb","","","","","","Salaris","maart","","","","",""',
  '"NL11RABO0123456789","EUR","RABONL2U","000000000000000102","2024-03-02","2024-03-02","-45,99","1.396,99","","Café de Zon","","","","bc","","","","","","Lunch","","","","","",""',
].join("\n") + "\n";

async function openImport(page, url, bridge, language) {
  await skipWizard(bridge);
  await bridge.invoke("update_setting", { key: "language", value: language });
  const accounts = (await bridge.invoke("list_accounts", { personId: 1 })).value;
  if (accounts.length === 0) {
    ok((await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ABN AMRO", accountType: "current" })).ok, "account");
  }
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await page.locator("aside nav button", { hasText: TEXTS[language].label }).click();
  await page.getByRole("heading", { name: TEXTS[language].label, exact: true }).waitFor();
  await eventually(async () => (await page.locator("#import-account").inputValue()) !== "", "account selected");
}

async function drop(page, bridge, file, count) {
  await bridge.drop([file]);
  await eventually(async () => (await rows(page).count()) === count, `${count} rows of ${path.basename(file)}`);
}

async function discard(page, language) {
  await page.getByRole("button", { name: TEXTS[language].discard }).click();
  await page.getByTestId("drop-zone").waitFor();
}

const typeOf = async (page, name) => (await rowNamed(page, name).locator('[data-field-button="type"]').innerText()).trim();

export const tests = [
  {
    name: "an ABN AMRO download with NUL bytes in a description and a Rabobank download in English are staged as the banks meant them",
    async run({ page, url, bridge, dataDir, artefacts }) {
      const folder = path.join(dataDir, "downloads");
      await mkdir(folder, { recursive: true });
      const abn = path.join(folder, "TXT210630.TAB");
      await writeFile(abn, ABN_AMRO);
      const rabo = path.join(folder, "CSV_A_20240331_EN.csv");
      await writeFile(rabo, RABOBANK_EN);

      for (const language of ["nl", "en"]) {
        const t = TEXTS[language];
        await openImport(page, url, bridge, language);

        await drop(page, bridge, abn, 3);
        equal(await page.getByTestId("import-error").count(), 0, "the download is not refused");
        equal(await page.getByTestId("cleaned-lines").innerText(), t.cleaned, "the cleaned line is named");
        const premium = rowNamed(page, "Maandpremie juni 2021");
        ok((await premium.innerText()).includes("van verzekering"), "the premium row is staged with its description");
        ok(!(await premium.innerText()).includes("\u0000"), "no NUL on the page");
        equal(await rowNamed(page, "Gorillas").count(), 1, "the online card payment names its shop");
        equal(await typeOf(page, "Belastingdienst"), t.inflow, "money back is income");
        equal(await typeOf(page, "Gorillas"), t.outflow, "the card payment is an expense");
        const summary = await page.getByTestId("import-summary").innerText();
        ok(summary.startsWith("ABN AMRO"), `summary: ${summary}`);
        await shootThemes(page, artefacts, `import-cleaned-line-${language}`);
        await discard(page, language);
        equal(await page.getByTestId("cleaned-lines").count(), 0, "the notice goes with its batch");

        await drop(page, bridge, rabo, 2);
        equal(await page.getByTestId("import-error").count(), 0, "the English download is not refused");
        equal(await page.getByTestId("cleaned-lines").count(), 0, "nothing was cleaned");
        ok((await page.getByTestId("import-summary").innerText()).startsWith("Rabobank"), "read as Rabobank's");
        equal(await typeOf(page, "Werkgever B.V."), t.inflow, "the arrival of +442,98 is income");
        ok(/442[.,]98/.test(await rowNamed(page, "Werkgever B.V.").innerText()), "its amount");
        equal(await typeOf(page, "Café de Zon"), t.outflow, "the payment of -45,99 is an expense");
        ok(/45[.,]99/.test(await rowNamed(page, "Café de Zon").innerText()), "its amount");
        await shootThemes(page, artefacts, `import-rabobank-english-${language}`);
        await discard(page, language);
      }
    },
  },
];
