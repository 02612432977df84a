// The staging grid as the user sees it, drawn from a controller whose batch comes from a small fake backend.
import { render, screen, within } from "@testing-library/react";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import type { FileAccount, StagingRow } from "../../commands";
import { stagingRow } from "./testing";

vi.setConfig({ testTimeout: 30_000 });

let rows: StagingRow[] = [];
let fileAccounts: FileAccount[] = [];
vi.mock("../../shell", () => ({
  invoke: async (cmd: string) => {
    if (cmd === "parse_csv") return { batch_id: "b1", detected_bank: "ing", unreadable_line_count: 0, unreadable_lines: [], cleaned_lines: [], file_accounts: fileAccounts };
    if (cmd === "get_staged_rows") return rows;
    if (cmd === "list_staged_split_rows") return [];
    return null;
  },
  listen: async () => () => undefined,
}));

const { createImportController } = await import("./controller");
const { StagingGrid } = await import("./StagingGrid");
const { en } = await import("../../i18n/en");
const { nl } = await import("../../i18n/nl");

const row = (id: number, over: Partial<StagingRow>) =>
  stagingRow(id, { raw_date: "20240301", raw_counterparty: `Shop ${id}`, parsed_date: "2024-03-01", parsed_amount: 1250, ...over });

describe("the staging grid", () => {
  it("is a grid of rows of cells under column heads, as assistive technology reads one", async () => {
    rows = [row(1, {}), row(2, { parsed_amount: 0 })];
    const controller = createImportController({ dict: () => en, confirm: async () => true });
    await controller.parseText("file");
    render(<StagingGrid controller={controller} dict={en} summary={createRef<HTMLElement>()} />);
    const grid = screen.getByRole("grid", { name: en.import.gridLabel });
    expect(grid.getAttribute("aria-rowcount")).toBe("3");
    const [head, ...body] = within(grid).getAllByRole("row");
    expect(within(head!).getAllByRole("columnheader").map((h) => h.textContent)).toEqual([
      "✓confirmed",
      "Date",
      en.import.name,
      "Type",
      "Category",
      en.split.splitAction,
      "Amount",
    ]);
    expect(body).toHaveLength(2);
    for (const [i, r] of body.entries()) {
      expect(r.getAttribute("aria-rowindex")).toBe(String(i + 2));
      // Every child of a row is a cell; the controls sit inside the cells.
      expect(Array.from(r.children).map((c) => c.getAttribute("role"))).toEqual(Array(7).fill("gridcell"));
    }
  });

  it.each([
    ["en", en, "no amount · not imported", "Line 3 of the file"],
    ["nl", nl, "geen bedrag · wordt niet geïmporteerd", "Regel 3 van het bestand"],
  ])("shows a line of 0,00 greyed, unchecked and with its reason (%s)", async (_language, dict, reason, line) => {
    rows = [
      row(1, { raw_counterparty: "Kwijtschelding", parsed_amount: 0, suggested_category_id: 4, is_confirmed: true, source_line: 2 }),
      row(2, { source_line: 3 }),
      row(3, { source_line: null }),
    ];
    const controller = createImportController({ dict: () => dict, confirm: async () => true });
    await controller.parseText("file");
    render(<StagingGrid controller={controller} dict={dict} summary={createRef<HTMLElement>()} />);
    const shown = screen.getAllByTestId("staged-row");
    // The importable row comes first; the zero row waits at the end with the duplicates.
    expect(shown.map((r) => r.dataset.rowId)).toEqual(["2", "3", "1"]);
    const zero = shown[2]!;
    // Each row tells its line in the file, which is how the backend's texts name a row.
    expect(shown[0]!.title).toBe(line);
    expect(shown[1]!.hasAttribute("title")).toBe(false);
    expect(zero.textContent).toContain("Kwijtschelding");
    // The reason is a line of its own, which a long name cannot cut off.
    expect(within(zero).getByTestId("row-reason").textContent).toBe(reason);
    // The batch lies in another year than this one: its dates show their year.
    expect(zero.textContent).toContain("01-03-2024");
    expect(zero.getAttribute("aria-disabled")).toBe("true");
    // Greyed by its ink, not faded: a faded text no longer reads against the page.
    expect(zero.style.opacity).toBe("");
    expect(within(zero).getByText("Kwijtschelding", { exact: false }).style.color).toBe("var(--color-ink-mute)");
    expect(zero.style.pointerEvents).toBe("none");
    const box = within(zero).getByRole<HTMLInputElement>("checkbox");
    expect(box.disabled).toBe(true);
    expect(box.checked).toBe(false);
    expect(within(shown[0]!).getByRole<HTMLInputElement>("checkbox").disabled).toBe(false);
    expect(shown[0]!.textContent).not.toContain(reason);
  });

  it("shows the days alone while the whole batch lies in the current year", async () => {
    const year = new Date().getFullYear();
    rows = [row(1, { parsed_date: `${year}-01-05` }), row(2, { parsed_date: `${year}-12-27` })];
    const controller = createImportController({ dict: () => en, confirm: async () => true });
    await controller.parseText("file");
    render(<StagingGrid controller={controller} dict={en} summary={createRef<HTMLElement>()} />);
    const dates = screen.getAllByTestId("staged-row").map((r) => within(r).getAllByRole("gridcell")[1]!.textContent);
    expect(dates.sort()).toEqual(["05-01", "27-12"]);
  });

  it.each([
    ["en", en, "no such date · not imported"],
    ["nl", nl, "datum bestaat niet · wordt niet geïmporteerd"],
  ])("shows a line whose date is no calendar date greyed, with the bank's date and its reason (%s)", async (_language, dict, reason) => {
    rows = [
      row(1, { raw_counterparty: "Eneco", raw_date: "20240230", parsed_date: null, validation_error: "invalid_date", suggested_category_id: 4 }),
      row(2, { raw_counterparty: "Vitens", raw_date: "20240231", parsed_date: null, validation_error: "some_new_code" }),
      row(3, {}),
    ];
    const controller = createImportController({ dict: () => dict, confirm: async () => true });
    await controller.parseText("file");
    render(<StagingGrid controller={controller} dict={dict} summary={createRef<HTMLElement>()} />);
    const shown = screen.getAllByTestId("staged-row");
    expect(shown.map((r) => r.dataset.rowId)).toEqual(["3", "1", "2"]);
    const [, invalid, unknown] = shown as [HTMLElement, HTMLElement, HTMLElement];
    expect(invalid.textContent).toContain("Eneco");
    expect(within(invalid).getByTestId("row-reason").textContent).toBe(reason);
    expect(invalid.textContent).toContain("20240230");
    expect(within(unknown).getByTestId("row-reason").textContent).toBe(dict.import.notImportable);
    for (const locked of [invalid, unknown]) {
      expect(locked.getAttribute("aria-disabled")).toBe("true");
      expect(within(locked).getByRole<HTMLInputElement>("checkbox").disabled).toBe(true);
    }
  });

  it.each([
    ["en", en, "from account NL02INGB0002222222"],
    ["nl", nl, "van rekening NL02INGB0002222222"],
  ])("shows the rows of the file's other account greyed, last, with the account's number (%s)", async (_language, dict, reason) => {
    rows = [
      row(1, { raw_counterparty: "Spaarrente", own_account: "NL02INGB0002222222", suggested_category_id: 4, is_confirmed: true }),
      row(2, { own_account: "NL01INGB0001111111" }),
      row(3, { own_account: "NL01INGB0001111111", parsed_amount: 0 }),
    ];
    fileAccounts = [
      { number: "NL01INGB0001111111", row_count: 2 },
      { number: "NL02INGB0002222222", row_count: 1 },
    ];
    const controller = createImportController({ dict: () => dict, confirm: async () => true });
    await controller.parseText("file");
    controller.chooseOwnAccount("NL01INGB0001111111");
    render(<StagingGrid controller={controller} dict={dict} summary={createRef<HTMLElement>()} />);
    const shown = screen.getAllByTestId("staged-row");
    expect(shown.map((r) => r.dataset.rowId)).toEqual(["2", "3", "1"]);
    const other = shown[2]!;
    expect(within(other).getByTestId("row-reason").textContent).toBe(reason);
    expect(other.getAttribute("aria-disabled")).toBe("true");
    expect(other.style.pointerEvents).toBe("none");
    // Confirmed before the choice, it is still not one of this account's rows: no tick, no edit.
    const box = within(other).getByRole<HTMLInputElement>("checkbox");
    expect([box.disabled, box.checked]).toEqual([true, false]);
    expect(within(shown[0]!).getByRole<HTMLInputElement>("checkbox").disabled).toBe(false);
    fileAccounts = [];
  });
});
