import { describe, expect, it } from "vitest";
import type { Document, Tag } from "../../commands";
import { monthNames } from "../../i18n";
import {
  EMPTY_DOCUMENT_FILTERS,
  fileTypeLabel,
  filterDocuments,
  formatDocumentDate,
  formatFileSize,
  groupDocumentsByMonth,
  previewBody,
  previewChoice,
} from "./rules";

function doc(id: number, fields: Partial<Document> = {}): Document {
  return {
    id,
    person_id: 1,
    transaction_id: null,
    title: `Doc ${id}`,
    description: null,
    original_filename: `doc${id}.pdf`,
    stored_filename: `doc${id}.pdf`,
    mime_type: "application/pdf",
    sha256: "",
    size_bytes: 1000,
    doc_date: null,
    created_at: "2025-01-05 10:00:00",
    ...fields,
  };
}

describe("preview choice", () => {
  it.each([
    ["a 600,000-byte .txt is too large to show", "notes.txt", "text/plain", 600_000, "textTooLarge"],
    ["exactly the limit is still shown", "notes.txt", "text/plain", 524_288, "text"],
    ["one byte over the limit is not", "notes.txt", "text/plain", 524_289, "textTooLarge"],
    ["a .md with no MIME type is text by its extension", "README.md", "", 10_000, "text"],
    ["extensions are read in lower case", "SERVER.LOG", "application/octet-stream", 100, "text"],
    ["a name without a dot counts as its own extension", "log", "", 100, "text"],
    ["only the part after the last dot counts", "report.txt.pdf", "application/pdf", 100, "binary"],
    ["any text/ type is text", "page.html", "text/html", 100, "text"],
    ["a PNG is fetched as a blob", "scan.png", "image/png", 100, "binary"],
    ["a spreadsheet is fetched as a blob", "sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 100, "binary"],
  ])("%s", (_what, original_filename, mime_type, size_bytes, expected) => {
    expect(previewChoice({ original_filename, mime_type, size_bytes })).toBe(expected);
  });

  it.each([
    ["image/png", { url: "blob:x" }, "image"],
    ["image/svg+xml", { url: "blob:x" }, "image"],
    ["application/pdf", { url: "blob:x" }, "pdf"],
    ["application/vnd.oasis.opendocument.text", { url: "blob:x" }, "none"],
    ["text/plain", { text: "hello" }, "text"],
    ["text/plain", { textTooLarge: true }, "tooLarge"],
  ])("a %s preview with %j draws %s", (mime, fields, expected) => {
    expect(previewBody({ mime, ...fields })).toBe(expected);
  });
});

describe("sizes, types and dates", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [1_572_864, "1.5 MB"],
    [52_428_800, "50.0 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it.each([
    ["", "FILE"],
    [null, "FILE"],
    ["application/pdf", "PDF"],
    ["image/png", "PNG"],
    ["image/svg+xml", "SVG+XML"],
    ["text/plain", "PLAIN"],
    ["application/octet-stream", "OCTET-STREAM"],
    ["weird", "WEIRD"],
  ])("the type %j reads %s", (mime, label) => {
    expect(fileTypeLabel(mime)).toBe(label);
  });

  it("shows dates day first, and a text without three parts as it is", () => {
    expect(formatDocumentDate("2024-12-31")).toBe("31-12-2024");
    expect(formatDocumentDate("2024-12")).toBe("2024-12");
  });
});

describe("grouping by month", () => {
  const names = monthNames("en");

  it("uses the document date before the creation date, newest first, ties by higher id", () => {
    const groups = groupDocumentsByMonth(
      [
        doc(1, { doc_date: "2024-12-31", created_at: "2025-01-05 09:00:00" }),
        doc(2, { created_at: "2025-01-05 09:00:00" }),
        doc(3, { created_at: "2025-01-05 23:59:00" }),
        doc(4, { doc_date: "2024-11-02" }),
      ],
      names,
    );
    expect(groups.map((g) => [g.heading, g.documents.map((d) => d.id)])).toEqual([
      ["January 2025", [3, 2]],
      ["December 2024", [1]],
      ["November 2024", [4]],
    ]);
  });

  it("lists a document without a date under the UTC day of its creation", () => {
    // Added at 00:30 local time in Amsterdam: the day before in UTC.
    const [group] = groupDocumentsByMonth([doc(1, { created_at: "2025-01-31 23:30:00" })], names);
    expect(group!.heading).toBe("January 2025");
  });

  it("heads groups in the current language, and with the raw text when the month cannot be read", () => {
    expect(groupDocumentsByMonth([doc(1, { doc_date: "2025-03-01" })], monthNames("nl"))[0]!.heading).toBe("Maart 2025");
    expect(groupDocumentsByMonth([doc(1, { doc_date: "2025-13-01" })], names)[0]!.heading).toBe("2025-13");
  });
});

describe("filtering", () => {
  const tag = (id: number, name: string): Tag => ({ id, name, color: null });
  const docs = [
    doc(1, { title: "Boiler", original_filename: "Invoice-2025-001.pdf", transaction_id: 9 }),
    doc(2, { title: "Lease", description: "Car lease contract" }),
    doc(3, { title: "Receipt", original_filename: "scan.png" }),
  ];
  const tagMap = { "1": [tag(10, "House"), tag(11, "Tax")], "2": [tag(10, "House")], "3": [tag(11, "Tax")] };
  const ids = (filters: Partial<typeof EMPTY_DOCUMENT_FILTERS>) =>
    filterDocuments(docs, { ...EMPTY_DOCUMENT_FILTERS, ...filters }, tagMap).map((d) => d.id);

  it.each([
    ["no filter keeps everything", {}, [1, 2, 3]],
    ["the query matches the file name", { query: "  invoice " }, [1]],
    ["the query matches the description", { query: "CONTRACT" }, [2]],
    ["a match never spans two fields", { query: "lease car" }, []],
    ["linked keeps attached documents", { linked: "linked" as const }, [1]],
    ["unlinked keeps the others", { linked: "unlinked" as const }, [2, 3]],
    ["one tag", { tagIds: [10] }, [1, 2]],
    ["two tags keep only documents carrying both", { tagIds: [10, 11] }, [1]],
    ["a tag nobody carries keeps nothing", { tagIds: [99] }, []],
    ["all filters together", { query: "receipt", tagIds: [11], linked: "unlinked" as const }, [3]],
  ])("%s", (_what, filters, expected) => {
    expect(ids(filters)).toEqual(expected);
  });

  it("treats a document missing from the tag map as untagged", () => {
    expect(filterDocuments([doc(7)], { ...EMPTY_DOCUMENT_FILTERS, tagIds: [10] }, tagMap)).toEqual([]);
  });
});
