// The documents screen and a transaction's attachments against the real document store: files from the chooser
// and from window drops, their previews, editing, filters and deletion.
import { mkdir, mkdtemp, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

// ---- small real files, made here ----

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A 24 × 16 PNG of one colour. */
export function makePng() {
  const [width, height] = [24, 16];
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [79, 104, 73]).flat())]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
}

/** A one-page PDF that reads "Receipt". */
export function makePdf() {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    null,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  const stream = "BT /F1 24 Tf 40 100 Td (Receipt) Tj ET";
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let text = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, "latin1");
}

// ---- helpers ----

async function openDocuments(page, url, bridge) {
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await page.locator("aside nav button", { hasText: "Documenten" }).click();
  await page.getByTestId("documents-screen").waitFor();
}

const rows = (page) => page.getByTestId("document-row");
const row = (page, title) => rows(page).filter({ has: page.getByRole("button", { name: title, exact: true }) });
const listed = async (bridge) => (await bridge.invoke("list_documents", { personId: 1 })).value;

async function darkShot(page, file) {
  await page.locator("html").evaluate((html) => html.setAttribute("data-theme", "dark"));
  await page.screenshot({ path: file });
  await page.locator("html").evaluate((html) => html.removeAttribute("data-theme"));
}

export const tests = [
  {
    name: "adds text, PNG and PDF files from the chooser, previews, edits, filters and deletes them",
    async run({ page, url, bridge, artefacts }) {
      ok((await bridge.invoke("create_tag", { name: "Vakantie", color: "#c4452d", personId: 1 })).ok, "tag");
      const house = (await bridge.invoke("create_tag", { name: "Huis", color: "#4f6849", personId: 1 })).value;
      await openDocuments(page, url, bridge);
      await page.getByTestId("documents-empty").waitFor();
      equal(await page.getByTestId("documents-count").innerText(), "0 documenten", "count");
      await page.screenshot({ path: path.join(artefacts, "documents-empty-nl-light.png") });

      await page.getByTestId("documents-chooser").setInputFiles([
        { name: "notities.txt", mimeType: "text/plain", buffer: Buffer.from("Boodschappenlijst\nmelk, brood\n") },
        { name: "bon.png", mimeType: "image/png", buffer: makePng() },
        { name: "Invoice-2025-001.pdf", mimeType: "application/pdf", buffer: makePdf() },
      ]);
      await eventually(async () => (await rows(page).count()) === 3, "three rows");
      equal(await page.getByTestId("documents-count").innerText(), "3 documenten", "count");
      const stored = await listed(bridge);
      equal(stored.map((d) => [d.title, d.mime_type]).sort(), [
        ["Invoice-2025-001.pdf", "application/pdf"],
        ["bon.png", "image/png"],
        ["notities.txt", "text/plain"],
      ], "stored with their names and types");
      ok((await row(page, "bon.png").innerText()).includes("PNG"), "type label");

      // Previews: text as text, the PNG as a loaded image, the PDF in a blob frame.
      await page.getByRole("button", { name: "notities.txt", exact: true }).click();
      let dialog = page.getByRole("dialog", { name: "notities.txt" });
      ok((await dialog.locator("pre").innerText()).includes("melk, brood"), "text shown");
      await dialog.getByRole("button", { name: "Sluiten" }).click();
      await page.getByRole("button", { name: "bon.png", exact: true }).click();
      dialog = page.getByRole("dialog", { name: "bon.png" });
      await eventually(() => dialog.locator("img").evaluate((img) => img.complete && img.naturalWidth === 24), "image decoded");
      await page.screenshot({ path: path.join(artefacts, "documents-preview-image-nl-light.png") });
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Invoice-2025-001.pdf", exact: true }).click();
      dialog = page.getByRole("dialog", { name: "Invoice-2025-001.pdf" });
      ok((await dialog.locator("iframe").getAttribute("src")).startsWith("data:application/pdf;base64,"), "PDF in a data: frame of an origin of its own");
      // A cancelled save dialog says nothing.
      await dialog.getByRole("button", { name: "Kopie opslaan…" }).click();
      await eventually(() => bridge.commandsNamed("save_document_copy").length === 1, "save sent");
      await page.waitForTimeout(200);
      equal(await dialog.getByRole("status").count(), 0, "no line after a cancelled save");
      await page.screenshot({ path: path.join(artefacts, "documents-preview-pdf-nl-light.png") });
      await dialog.getByRole("button", { name: "Sluiten" }).click();

      // Edit the PNG: title, description, date and two tags.
      await row(page, "bon.png").hover();
      await row(page, "bon.png").getByRole("button", { name: "Bewerken" }).click();
      const edit = page.getByRole("dialog", { name: "Document bewerken" });
      await edit.getByLabel("Titel").fill("   ");
      ok(await edit.getByRole("button", { name: "Opslaan" }).isDisabled(), "blank title cannot be saved");
      await edit.getByLabel("Titel").fill("  Bon bouwmarkt ");
      await edit.getByLabel("Omschrijving").fill("Verf en kwasten");
      await edit.getByLabel("Documentdatum").fill("2024-12-31");
      await edit.getByRole("button", { name: "Huis" }).click();
      await edit.getByRole("button", { name: "Vakantie" }).click();
      await page.screenshot({ path: path.join(artefacts, "documents-edit-nl-light.png") });
      await darkShot(page, path.join(artefacts, "documents-edit-nl-dark.png"));
      await edit.getByRole("button", { name: "Opslaan" }).click();
      await edit.waitFor({ state: "detached" });
      const edited = (await listed(bridge)).find((d) => d.title === "Bon bouwmarkt");
      equal([edited.description, edited.doc_date], ["Verf en kwasten", "2024-12-31"], "stored edit");
      const tagMap = (await bridge.invoke("document_tags_map", { personId: 1 })).value;
      equal(tagMap[String(edited.id)].map((t) => t.name).sort(), ["Huis", "Vakantie"], "tags stored");
      const groups = page.getByTestId("documents-group");
      await eventually(async () => (await groups.count()) === 2, "a second month group");
      ok((await groups.nth(1).innerText()).startsWith("DECEMBER 2024"), "the dated document moved to its month");
      ok((await row(page, "Bon bouwmarkt").innerText()).includes("31-12-2024"), "date shown day first");

      // Tag the PDF with one tag only; then both tags together keep only the PNG.
      const pdf = stored.find((d) => d.mime_type === "application/pdf");
      ok((await bridge.invoke("update_document", { personId: 1, id: pdf.id, title: pdf.title, description: null, docDate: null, tagIds: [house.id] })).ok, "tag pdf");
      const filter = page.getByTestId("documents-tag-filter");
      await eventually(async () => (await filter.getByRole("button").count()) === 2, "tag filter row");
      await filter.getByRole("button", { name: "Huis" }).click();
      await eventually(async () => (await rows(page).count()) === 2, "one tag: two documents");
      await filter.getByRole("button", { name: "Vakantie" }).click();
      await eventually(async () => (await rows(page).count()) === 1, "two tags: only the one with both");
      equal(await page.getByTestId("documents-count").innerText(), "3 documenten", "the count stays at all documents");
      await page.screenshot({ path: path.join(artefacts, "documents-filtered-nl-light.png") });
      await filter.getByRole("button", { name: "Filters wissen" }).click();
      await page.getByLabel("Zoek in titel, omschrijving, bestandsnaam…").fill("invoice");
      await eventually(async () => (await rows(page).count()) === 1, "search finds the file name");
      await page.getByLabel("Zoek in titel, omschrijving, bestandsnaam…").fill("geen-treffer");
      await page.getByText("Geen documenten gevonden met deze filters.").waitFor();
      await page.getByLabel("Zoek in titel, omschrijving, bestandsnaam…").fill("");
      await eventually(async () => (await rows(page).count()) === 3, "all back");
      await page.screenshot({ path: path.join(artefacts, "documents-nl-light.png") });
      await darkShot(page, path.join(artefacts, "documents-nl-dark.png"));

      // The same screen in English.
      ok((await bridge.invoke("update_setting", { key: "language", value: "en" })).ok, "English");
      await page.reload();
      await page.locator("aside nav button", { hasText: "Documents" }).click();
      await eventually(async () => (await page.getByTestId("documents-count").innerText()) === "3 documents", "English count");
      await page.screenshot({ path: path.join(artefacts, "documents-en-light.png") });
      await darkShot(page, path.join(artefacts, "documents-en-dark.png"));
      ok((await bridge.invoke("update_setting", { key: "language", value: "nl" })).ok, "Dutch again");
      await page.reload();
      await page.locator("aside nav button", { hasText: "Documenten" }).click();
      await eventually(async () => (await rows(page).count()) === 3, "rows again");

      // Delete the text file after confirmation.
      await row(page, "notities.txt").hover();
      await row(page, "notities.txt").getByRole("button", { name: "Verwijderen" }).click();
      const confirm = page.getByRole("dialog");
      ok((await confirm.innerText()).includes('"notities.txt" verwijderen?'), "confirmation names the document");
      await confirm.getByRole("button", { name: "Verwijderen" }).click();
      await eventually(async () => (await rows(page).count()) === 2, "deleted");
      equal((await listed(bridge)).length, 2, "backend holds two");
    },
  },
  {
    name: "dropped files are added while the screen is shown; a folder among them stops with the validation text",
    async run({ page, url, bridge, artefacts }) {
      const folder = await mkdtemp(path.join(os.tmpdir(), "tarnovelle-drop-"));
      const files = ["a-drop.txt", "b-drop.png", "c-drop.pdf"].map((name) => path.join(folder, name));
      await writeFile(files[0], "dropped text\n");
      await writeFile(files[1], makePng());
      await writeFile(files[2], makePdf());
      const before = (await listed(bridge)).length;
      await openDocuments(page, url, bridge);
      await eventually(async () => (await rows(page).count()) === before, "existing rows");
      await eventually(() => bridge.streams.size > 0, "event stream connected");

      await bridge.drop(files);
      await eventually(async () => (await listed(bridge)).length === before + 3, "three added");
      await eventually(async () => (await rows(page).count()) === before + 3, "three rows");
      const kinds = (await listed(bridge)).filter((d) => d.title.includes("-drop")).map((d) => d.mime_type).sort();
      equal(kinds, ["application/pdf", "image/png", "text/plain"], "types found from the files");
      await page.getByRole("button", { name: "b-drop.png", exact: true }).click();
      await eventually(() => page.getByRole("dialog").locator("img").evaluate((img) => img.naturalWidth === 24), "dropped PNG previews");
      await page.keyboard.press("Escape");

      const sub = path.join(folder, "map");
      await mkdir(sub);
      const more = path.join(folder, "d-drop.txt");
      await writeFile(more, "after the folder\n");
      const first = path.join(folder, "e-drop.txt");
      await writeFile(first, "before the folder\n");
      await bridge.drop([first, sub, more]);
      await page.getByRole("alert").filter({ hasText: "Controleer de ingevoerde waarden en probeer het opnieuw." }).waitFor();
      const titles = (await listed(bridge)).map((d) => d.title);
      ok(titles.includes("e-drop.txt") && !titles.includes("d-drop.txt"), "the file before the folder only");
      await page.screenshot({ path: path.join(artefacts, "documents-drop-refused-nl-light.png") });

      // Hidden, the screen ignores drops.
      await page.locator("aside nav button", { hasText: "Overzicht" }).click();
      await bridge.drop([more]);
      await page.waitForTimeout(300);
      ok(!(await listed(bridge)).some((d) => d.title === "d-drop.txt"), "a hidden screen stores nothing");
    },
  },
  {
    name: "attaches a document to a transaction and previews it from the detail panel",
    async run({ page, url, bridge, artefacts }) {
      const account = (await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" })).value;
      const today = new Date();
      const date = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, "0")}-01`;
      const made = await bridge.invoke("create_transaction", {
        cmd: { person_id: 1, account_id: account.id, date, flow_type: "outflow", category_id: 2, amount: 4599, description: null, counterparty: "Bouwmarkt", is_refund: false },
      });
      ok(made.ok, `transaction: ${JSON.stringify(made)}`);
      await skipWizard(bridge);
      await page.goto(url);
      await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
      await page.locator("aside nav button", { hasText: "Transacties" }).click();
      await page.getByTestId("transaction-row").filter({ hasText: "Bouwmarkt" }).click();
      const block = page.getByTestId("attachments");
      await block.getByText("Nog geen documenten.").waitFor();
      await block.getByTestId("attachments-chooser").setInputFiles([{ name: "kassabon.png", mimeType: "image/png", buffer: makePng() }]);
      await block.getByRole("button", { name: "kassabon.png" }).waitFor();
      const attached = await bridge.invoke("list_transaction_documents", { personId: 1, transactionId: made.value.id });
      equal(attached.value.map((d) => [d.title, d.transaction_id]), [["kassabon.png", made.value.id]], "attached to the transaction");
      await page.screenshot({ path: path.join(artefacts, "attachments-nl-light.png") });
      await darkShot(page, path.join(artefacts, "attachments-nl-dark.png"));
      await block.getByRole("button", { name: "kassabon.png" }).click();
      await eventually(() => page.getByRole("dialog", { name: "kassabon.png" }).locator("img").evaluate((img) => img.naturalWidth === 24), "preview");
      await page.getByTestId("document-preview-backdrop").click({ position: { x: 5, y: 5 } });
      equal(await page.getByRole("dialog").count(), 0, "backdrop closes the preview");
      equal(await page.getByTestId("transaction-detail").count(), 1, "the row stays expanded");

      // The documents screen marks it as a receipt.
      await page.locator("aside nav button", { hasText: "Documenten" }).click();
      await row(page, "kassabon.png").getByText("Bonnetje").waitFor();
      await page.getByLabel("Alle documenten").selectOption("linked");
      await eventually(async () => (await rows(page).count()) === 1, "only linked documents");
    },
  },
];
